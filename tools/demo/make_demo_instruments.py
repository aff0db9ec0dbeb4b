"""Builds the Resources folders of the two demo instruments from recordings that Debian ships.

keyboard: the grand piano of the FluidR3 General-MIDI soundfont (MIT), one note per recording,
          rendered by FluidSynth at the soundfont's own root notes so that no recording is shifted.
pads:     the GMRockKit drum kit of Hydrogen (GPL-2+), one hit per General-MIDI drum note.

Every WAV is written as plain 16-bit PCM (Python's wave module), the one WAVE flavour every
decoder accepts, and checked against the plug-in loader's rules before the script ends.
"""

import argparse
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import xml.etree.ElementTree as ElementTree

import numpy

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
DRUMKIT = "/usr/share/hydrogen/data/drumkits/GMRockKit"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_PLAIN = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# Piano roots: every soundfont root from D1 up, thinned where the soundfont is densest, 13 in all.
# The lowest root sets the plug-in's tail (its recording played on key 0), so the range starts low.
PIANO_ROOTS = [26, 34, 42, 50, 54, 58, 62, 66, 70, 74, 78, 84, 94]
PIANO_HOLD_SECONDS = 2.2
PIANO_LONGEST_SECONDS = 3.0
PIANO_VELOCITY = 100

# (General-MIDI drum note, kit instrument, file): the hardest layer of each, which has the most body.
DRUMS = [
    (36, "Kick", "Kick-Hard.wav"),
    (37, "Stick", "SideStick-Hard.wav"),
    (38, "Snare", "Snare-Hard.wav"),
    (39, "Hand Clap", "HandClap.wav"),
    (40, "Snare Rimshot", "SnareRimshot-Hard.wav"),
    (41, "Floor Tom", "TomFloor-Hard.wav"),
    (42, "Hat Closed", "HatClosed-Hard.wav"),
    (44, "Hat Pedal", "HatPedal-Hard.wav"),
    (45, "Tom 2", "Tom2-Hard.wav"),
    (46, "Hat Open", "HatOpen-Hard.wav"),
    (48, "Tom 1", "Tom1-Hard.wav"),
    (49, "Crash", "Crash-Hard.wav"),
    (51, "Ride", "Ride-Hard.wav"),
    (53, "Bell", "Bell-Hard.wav"),
    (55, "Splash", "Splash-Hard.wav"),
    (56, "Cowbell", "Cowbell-Hard.wav"),
]
DRUM_LONGEST_SECONDS = 4.0

PEAK = 10 ** (-3 / 20)  # loudest recording of each instrument at -3 dBFS
# Headroom in each slot's gain: the sampler sums its voices and clips the sum, and a chord of three
# or a kick under a hi-hat must stay below full scale.
PIANO_GAIN_DB = -6.0
DRUM_HEADROOM_DB = -6.0
NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]

# The loader's acceptance rules, checked on every file written.
MIN_RATE, MAX_RATE, MAX_SECONDS, BUDGET_BYTES = 8000, 192000, 30.0, 268435456


def note_name(note):
    return "%s%d" % (NOTE_NAMES[note % 12], note // 12 - 1)


# --- Soundfont ------------------------------------------------------------------------------------

def soundfont_piano_roots(path):
    """Root notes of the samples of preset 0, bank 0 (the grand piano), read from the pdta chunk."""
    data = open(path, "rb").read()

    def chunks(offset, end):
        while offset < end:
            name, size = struct.unpack_from("<4sI", data, offset)
            yield name, offset + 8, size
            offset += 8 + size + (size & 1)

    pdta = None
    for name, offset, size in chunks(12, len(data)):
        if name == b"LIST" and data[offset:offset + 4] == b"pdta":
            pdta = {n: (o, s) for n, o, s in chunks(offset + 4, offset + size)}
    if pdta is None:
        sys.exit("no preset data in " + path)

    def records(name, layout):
        offset, size = pdta[name]
        width = struct.calcsize(layout)
        return [struct.unpack_from(layout, data, offset + i * width) for i in range(size // width)]

    presets = records(b"phdr", "<20sHHHIII")
    preset_bags, preset_gens = records(b"pbag", "<HH"), records(b"pgen", "<HH")
    instruments = records(b"inst", "<20sH")
    bags, gens = records(b"ibag", "<HH"), records(b"igen", "<HH")
    samples = records(b"shdr", "<20sIIIIIBbHH")
    roots = set()
    for p, preset in enumerate(presets[:-1]):
        if preset[1] != 0 or preset[2] != 0:
            continue
        for b in range(preset[3], presets[p + 1][3]):
            for g in range(preset_bags[b][0], preset_bags[b + 1][0]):
                if preset_gens[g][0] != 41:  # instrument generator
                    continue
                i = preset_gens[g][1]
                for z in range(instruments[i][1], instruments[i + 1][1]):
                    zone = {gens[g2][0]: gens[g2][1] for g2 in range(bags[z][0], bags[z + 1][0])}
                    if 53 in zone:  # sampleID generator
                        root = zone.get(58, samples[zone[53]][6])  # overridingRootKey
                        roots.add(root if root < 128 else samples[zone[53]][6])
    return roots


def note_midi_file(path, note, velocity, hold_seconds, total_seconds):
    """A one-note standard MIDI file: 120 beats a minute, 480 ticks a beat, so 960 ticks a second."""
    def delta(value):
        out = [value & 0x7F]
        value >>= 7
        while value:
            out.insert(0, 0x80 | (value & 0x7F))
            value >>= 7
        return bytes(out)

    hold = int(round(hold_seconds * 960))
    rest = int(round(total_seconds * 960)) - hold
    track = (delta(0) + b"\xFF\x51\x03\x07\xA1\x20" + delta(0) + b"\xC0\x00" +
             delta(0) + bytes([0x90, note, velocity]) + delta(hold) + bytes([0x80, note, 0]) +
             delta(rest) + b"\xFF\x2F\x00")
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)


# --- Audio ------------------------------------------------------------------------------------------

def read_wav(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            sys.exit("%s: expected 16-bit PCM" % path)
        frames = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(numpy.float64) / 32768.0
        return frames.reshape(-1, w.getnchannels()), w.getframerate()


def write_wav(path, audio, rate):
    pcm = numpy.clip(numpy.round(audio * 32767.0), -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(audio.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def shape(audio, rate, longest_seconds, trim_start):
    """Starts at the onset (when asked), ends where the sound has died away (60 dB under its peak)
    or at `longest_seconds`, whichever comes first, with a short fade so that a cut never clicks."""
    level = numpy.abs(audio).max(axis=1)
    peak = level.max()
    if peak <= 0:
        sys.exit("silent recording")
    audible = numpy.nonzero(level > peak * 0.001)[0]
    start = max(0, audible[0] - int(0.002 * rate)) if trim_start else 0
    end = min(audible[-1] + 1, start + int(longest_seconds * rate))
    audio = audio[start:end].copy()
    fade = min(len(audio) // 4, int(0.25 * rate))
    if fade > 0:
        audio[-fade:] *= (0.5 + 0.5 * numpy.cos(numpy.linspace(0, math.pi, fade)))[:, None]
    return audio


def normalise_together(recordings):
    """One gain for the whole instrument, so the recordings keep their levels relative to each other."""
    loudest = max(numpy.abs(audio).max() for audio, _ in recordings)
    return [(audio * (PEAK / loudest), rate) for audio, rate in recordings]


# --- Instruments ------------------------------------------------------------------------------------

def build_keyboard(out, work):
    available = soundfont_piano_roots(SOUNDFONT)
    missing = [r for r in PIANO_ROOTS if r not in available]
    if missing:
        sys.exit("the soundfont's piano has no sample rooted at %s" % missing)
    rate = 32000  # the piano samples' own rate: nothing is resampled on the way
    recordings = []
    for root in PIANO_ROOTS:
        midi = os.path.join(work, "note-%d.mid" % root)
        raw = os.path.join(work, "note-%d.wav" % root)
        note_midi_file(midi, root, PIANO_VELOCITY, PIANO_HOLD_SECONDS, PIANO_LONGEST_SECONDS + 0.5)
        subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.5", "-r", str(rate),
                        "-O", "s16", "-T", "wav", "-F", raw, SOUNDFONT, midi],
                       check=True, stdout=subprocess.DEVNULL)
        audio, got = read_wav(raw)
        if got != rate:
            sys.exit("fluidsynth wrote %d Hz, not %d" % (got, rate))
        if numpy.abs(audio).max() >= 32767 / 32768:
            sys.exit("note %d clipped in fluidsynth; lower its gain" % root)
        recordings.append((shape(audio, rate, PIANO_LONGEST_SECONDS, True), rate))
    samples = [{"name": "Piano " + note_name(root), "note": root, "gain": PIANO_GAIN_DB, "pitch": 0}
               for root in PIANO_ROOTS]
    manifest = {"playback": "keyboard", "language": "es", "version": "1.0", "samples": samples}
    write_instrument(out, manifest, normalise_together(recordings), "keyboard")


def drumkit_volumes():
    """Each kit instrument's mixer volume, which the kit's author set to balance the kit."""
    root = ElementTree.parse(os.path.join(DRUMKIT, "drumkit.xml")).getroot()
    ns = {"h": root.tag.split("}")[0][1:]} if root.tag.startswith("{") else {"h": ""}
    prefix = "h:" if ns["h"] else ""
    volumes = {}
    for instrument in root.iter(("{%s}" % ns["h"] if ns["h"] else "") + "instrument"):
        name = instrument.find(prefix + "name", ns)
        volume = instrument.find(prefix + "volume", ns)
        if name is not None and volume is not None:
            volumes[name.text] = float(volume.text)
    return volumes


def build_pads(out):
    volumes = drumkit_volumes()
    recordings, samples = [], []
    for note, instrument, filename in DRUMS:
        audio, rate = read_wav(os.path.join(DRUMKIT, filename))
        recordings.append((shape(audio, rate, DRUM_LONGEST_SECONDS, False), rate))
        gain = 20 * math.log10(volumes.get(instrument, 1.0)) + DRUM_HEADROOM_DB
        samples.append({"name": instrument, "note": note, "gain": round(gain, 1), "pitch": 0})
    manifest = {"playback": "pads", "language": "es", "version": "1.0", "samples": samples}
    write_instrument(out, manifest, normalise_together(recordings), "pads")
    write_groove(os.path.join(out, "groove.mid"))
    # Its own plug-in, beside the piano: another name and another plug-in code.
    write_json(os.path.join(out, "identity.json"), {"name": "Vorrel Kit", "pluginCode": "Vkit"})


def write_groove(path):
    """Two bars of rock beat with a fill, to play the pads demo with render."""
    tpq = 480
    sixteenth = tpq // 4
    events = []  # (tick, status, note, velocity)

    def hit(step, note, velocity):
        events.append((step * sixteenth, 0x99, note, velocity))
        events.append((step * sixteenth + sixteenth // 2, 0x89, note, 0))

    for bar in range(2):
        base = bar * 16
        for step in range(0, 16, 2):
            hit(base + step, 42, 90 if step % 4 == 0 else 70)
        for step in (0, 6, 8, 10) if bar == 0 else (0, 8, 10):
            hit(base + step, 36, 110)
        hit(base + 4, 38, 110)
        if bar == 0:
            hit(base + 12, 38, 110)
    for step, note in ((28, 48), (29, 48), (30, 45), (31, 41)):
        hit(step, note, 100)
    hit(32, 49, 120)
    hit(32, 36, 120)
    events.sort()
    track, last = b"\x00\xFF\x51\x03\x09\x27\xC0", 0  # 100 beats a minute
    for tick, status, note, velocity in events:
        d, value = [], tick - last
        d.append(value & 0x7F)
        value >>= 7
        while value:
            d.insert(0, 0x80 | (value & 0x7F))
            value >>= 7
        track += bytes(d) + bytes([status, note, velocity])
        last = tick
    track += b"\x83\x60\xFF\x2F\x00"  # end one beat after the last hit
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, tpq) + b"MTrk" + struct.pack(">I", len(track)) + track)


# --- Resources folder --------------------------------------------------------------------------------

def write_instrument(out, manifest, recordings, kind):
    samples_dir = os.path.join(out, "samples")
    if os.path.isdir(samples_dir):
        shutil.rmtree(samples_dir)
    os.makedirs(samples_dir)
    for slot, (audio, rate) in enumerate(recordings):
        write_wav(os.path.join(samples_dir, "%03d.wav" % slot), audio, rate)
    write_json(os.path.join(out, "instrument.json"), manifest)
    copy_dir = os.path.dirname(os.path.abspath(__file__))
    for name in ("copy.json", "language-options.json", "translation-notices.json"):
        shutil.copyfile(os.path.join(copy_dir, name), os.path.join(out, name))
    draw_pictures(out, kind)
    with open(os.path.join(out, "NOTICE"), "w", encoding="utf-8") as f:
        f.write(NOTICES[kind] + NOTICE_REST)
    check(out)


NOTICES = {
    "keyboard": """Vorrel Tamsk keyboard demo: where its contents come from

samples/000.wav to 012.wav: single notes of the grand piano (preset 0) of the FluidR3 General-MIDI
soundfont, Debian package fluid-soundfont-gm, file /usr/share/sounds/sf2/FluidR3_GM.sf2, rendered
note by note with FluidSynth at the soundfont's own root notes, trimmed, faded and levelled.
  Copyright (C) 2000-2002, 2008 Frank Wen; 2008 Toby Smithe.
  Licence: MIT. Permission is hereby granted, free of charge, to any person obtaining a copy of
  this software and associated documentation files (the "Software"), to deal in the Software
  without restriction, including without limitation the rights to use, copy, modify, merge,
  publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons to
  whom the Software is furnished to do so, subject to the following conditions: The above
  copyright notice and this permission notice shall be included in all copies or substantial
  portions of the Software. THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS
  OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A
  PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE
  LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR
  OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS
  IN THE SOFTWARE.
""",
    "pads": """Vorrel Tamsk pads demo: where its contents come from

samples/000.wav to 015.wav: the hardest hit of each drum of the GMRockKit drum kit ("A Sampled 5pc
Pearl DX Series Drumkit", by Glen MacArthur and Sebastian Moors), Debian package hydrogen-data,
folder /usr/share/hydrogen/data/drumkits/GMRockKit, shortened, faded and levelled; the gains in
instrument.json are the kit's own mixer volumes.
  Licence: GNU General Public License, version 2 or (at your option) any later version; see
  /usr/share/common-licenses/GPL-2 on Debian. Source: the files named above, as Debian ships them.
groove.mid: written by tools/demo/make_demo_instruments.py; same licence as the project.
""",
}

NOTICE_REST = """
instrument.json, copy.json, language-options.json, translation-notices.json, icon.png, studio.png
and cover.png: written by tools/demo/make_demo_instruments.py (pictures drawn with ImageMagick in
the DejaVu fonts); same licence as the project (GPL-3.0-or-later).

Rebuild this folder with tools/make-demo-instruments.sh.
"""


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=2)
        f.write("\n")


def magick(*arguments):
    # -strip drops the time stamps PNG writers add, so that rebuilding changes no committed file.
    subprocess.run(["convert", *arguments[:-1], "-strip", arguments[-1]], check=True)


def draw_pictures(out, kind):
    ink, accent, panel = "#f2efe6", "#e0a040", "#22303c"
    magick("-size", "128x128", "xc:" + panel, "-fill", accent, "-draw", "roundrectangle 8,8 119,119 22,22",
           "-fill", panel, "-font", FONT, "-pointsize", "62", "-gravity", "center", "-annotate", "+0+2", "VT",
           os.path.join(out, "icon.png"))
    magick("-size", "128x128", "xc:" + panel, "-fill", "none", "-stroke", ink, "-strokewidth", "6",
           "-draw", "circle 64,64 64,14", "-stroke", "none", "-fill", ink, "-font", FONT, "-pointsize", "56",
           "-gravity", "center", "-annotate", "+0+2", "P", os.path.join(out, "studio.png"))
    if kind == "keyboard":
        # Eight white keys with their black keys, under the instrument's name.
        draw = ["-fill", ink]
        for k in range(8):
            draw += ["-draw", "rectangle %d,190 %d,390" % (36 + k * 48, 80 + k * 48)]
        draw += ["-fill", "#111111"]
        for k in (0, 1, 3, 4, 5):
            x = 66 + k * 48
            draw += ["-draw", "rectangle %d,190 %d,310" % (x, x + 24)]
        title = "Piano"
    else:
        # A drum seen from above: rim, head and two sticks.
        draw = ["-fill", "#6a3d2a", "-draw", "circle 225,290 225,190", "-fill", ink,
                "-draw", "circle 225,290 225,205", "-stroke", accent, "-strokewidth", "10",
                "-draw", "line 120,180 215,270", "-draw", "line 330,180 240,270", "-stroke", "none"]
        title = "Pads"
    magick("-size", "450x414", "gradient:#33475a-#141c24", *draw, "-fill", accent, "-font", FONT,
           "-pointsize", "54", "-gravity", "north", "-annotate", "+0+40", title, "-fill", ink, "-font",
           FONT_PLAIN, "-pointsize", "22", "-gravity", "south", "-annotate", "+0+14", "Vorrel Tamsk demo",
           os.path.join(out, "cover.png"))


COPY_KEYS = [
    "language", "effects", "playback", "keyboardMode", "padsMode", "preview", "downloadNusk", "generated",
    "developedBy", "limits", "volume", "pitch", "note", "keyboardHelp", "padsHelp", "sampleHelp",
    "tone", "vowel", "voice", "glide", "vibrato", "attack", "release", "drive", "echo", "fxTime",
    "feedback", "space", "fxGain",
]


def check(out):
    """The loader's rules for every slot, and complete copy for every listed language."""
    manifest = json.load(open(os.path.join(out, "instrument.json"), encoding="utf-8"))
    budget = 0
    for slot in range(min(len(manifest["samples"]), 32)):
        path = os.path.join(out, "samples", "%03d.wav" % slot)
        with open(path, "rb") as f:
            header = f.read(36)
        format_tag, channels, rate = struct.unpack_from("<HHI", header, 20)
        bits = struct.unpack_from("<H", header, 34)[0]
        with wave.open(path, "rb") as w:
            frames = w.getnframes()
        problems = []
        if header[:4] != b"RIFF" or header[8:16] != b"WAVEfmt ":
            problems.append("not a WAVE file")
        if format_tag != 1 or bits != 16:
            problems.append("not 16-bit PCM")
        if not MIN_RATE <= rate <= MAX_RATE:
            problems.append("rate %d" % rate)
        if channels not in (1, 2):
            problems.append("%d channels" % channels)
        if frames <= 0 or frames > MAX_SECONDS * rate:
            problems.append("%d frames" % frames)
        budget += 8 * frames
        if budget > BUDGET_BYTES:
            problems.append("over the memory budget")
        if problems:
            sys.exit("%s breaks the loader's rules: %s" % (path, ", ".join(problems)))
    copy = json.load(open(os.path.join(out, "copy.json"), encoding="utf-8"))
    for language in json.load(open(os.path.join(out, "language-options.json"), encoding="utf-8")):
        texts = copy.get(language["route"], {})
        empty = [key for key in COPY_KEYS if not isinstance(texts.get(key), str) or not texts[key].strip()]
        if empty:
            sys.exit("%s: route %s lacks %s" % (out, language["route"], ", ".join(empty)))
    for picture in ("icon.png", "studio.png", "cover.png"):
        if not os.path.getsize(os.path.join(out, picture)):
            sys.exit("%s: empty %s" % (out, picture))
    megabytes = sum(os.path.getsize(os.path.join(out, "samples", f))
                    for f in os.listdir(os.path.join(out, "samples"))) / 1e6
    print("%s: %d samples, %.1f MB of WAV, every file within the loader's rules" %
          (out, len(manifest["samples"]), megabytes))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--keyboard", help="Resources folder for the keyboard demo")
    parser.add_argument("--pads", help="Resources folder for the pads demo")
    parser.add_argument("--check", nargs="*", default=[], help="only check existing Resources folders")
    args = parser.parse_args()
    for folder in args.check:
        check(folder)
    with tempfile.TemporaryDirectory() as work:
        if args.keyboard:
            os.makedirs(args.keyboard, exist_ok=True)
            build_keyboard(args.keyboard, work)
        if args.pads:
            os.makedirs(args.pads, exist_ok=True)
            build_pads(args.pads)


if __name__ == "__main__":
    main()
