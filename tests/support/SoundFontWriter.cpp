#include "SoundFontWriter.h"

#include <cmath>

namespace nusk::test::sf2
{

namespace
{

void put16(Bytes& b, int v)
{
    b.push_back(static_cast<std::uint8_t>(v & 0xff));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

void put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xff));
}

void putText(Bytes& b, const std::string& text, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        b.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

Bytes chunk(const std::string& id, const Bytes& data, bool padded = true)
{
    Bytes b;
    putText(b, id, 4);
    put32(b, static_cast<std::uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (padded && data.size() % 2 != 0)
        b.push_back(0);
    return b;
}

Bytes list(const std::string& type, const std::vector<Bytes>& chunks)
{
    Bytes data;
    putText(data, type, 4);
    for (const auto& c : chunks)
        data.insert(data.end(), c.begin(), c.end());
    return chunk("LIST", data);
}

Bytes text(const std::string& s)
{
    Bytes b(s.begin(), s.end());
    b.resize(s.size() + 2 - s.size() % 2, 0); // terminated, and even as the format wants texts
    return b;
}

} // namespace

int range(int lo, int hi)
{
    return lo | (hi << 8);
}

std::map<std::string, Bytes> TestFont::tables() const
{
    std::map<std::string, Bytes> t;
    // Each owner's zones, with the modulators of those zones that `modulators` gives.
    auto zoneTables = [](const std::vector<std::vector<Zone>>& owners,
                         const std::vector<std::vector<std::vector<TestModulator>>>& modulators,
                         Bytes& bags, Bytes& gens, Bytes& mods)
    {
        int bag = 0, gen = 0, mod = 0;
        std::vector<int> firstBags;
        for (std::size_t owner = 0; owner < owners.size(); ++owner)
        {
            firstBags.push_back(bag);
            for (std::size_t z = 0; z < owners[owner].size(); ++z)
            {
                put16(bags, gen);
                put16(bags, mod);
                ++bag;
                for (const auto& [oper, amount] : owners[owner][z])
                {
                    put16(gens, oper);
                    put16(gens, amount);
                    ++gen;
                }
                if (owner < modulators.size() && z < modulators[owner].size())
                    for (const auto& m : modulators[owner][z])
                    {
                        for (int field :
                             {m.source, m.destination, m.amount, m.amountSource, m.transform})
                            put16(mods, field);
                        ++mod;
                    }
            }
        }
        firstBags.push_back(bag);
        put16(bags, gen); // terminal
        put16(bags, mod);
        put32(gens, 0);
        mods.resize(mods.size() + 10, 0);
        return firstBags;
    };

    std::vector<std::vector<Zone>> presetZones;
    std::vector<std::vector<std::vector<TestModulator>>> presetModulators;
    for (const auto& preset : presets)
    {
        presetZones.push_back(preset.zones);
        presetModulators.push_back(preset.modulators);
    }
    const auto presetBags =
        zoneTables(presetZones, presetModulators, t["pbag"], t["pgen"], t["pmod"]);
    for (std::size_t i = 0; i <= presets.size(); ++i)
    {
        auto& phdr = t["phdr"];
        const bool last = i == presets.size();
        putText(phdr, last ? "EOP" : presets[i].name, 20);
        put16(phdr, last ? 0 : presets[i].program);
        put16(phdr, last ? 0 : presets[i].bank);
        put16(phdr, presetBags[i]);
        put32(phdr, 0);
        put32(phdr, 0);
        put32(phdr, 0);
    }
    const auto instrumentBags =
        zoneTables(instruments, instrumentModulators, t["ibag"], t["igen"], t["imod"]);
    for (std::size_t i = 0; i <= instruments.size(); ++i)
    {
        putText(t["inst"], i == instruments.size() ? "EOI" : "Instrument " + std::to_string(i), 20);
        put16(t["inst"], instrumentBags[i]);
    }

    std::uint32_t start = 0;
    for (std::size_t i = 0; i <= samples.size(); ++i)
    {
        auto& shdr = t["shdr"];
        const bool last = i == samples.size();
        putText(shdr, last ? "EOS" : samples[i].name, 20);
        put32(shdr, last ? 0 : start);
        put32(shdr, last ? 0 : start + sampleFrames);
        put32(shdr, last ? 0 : start + loopStart);
        put32(shdr, last ? 0 : start + sampleFrames);
        put32(shdr, last ? 0 : sampleRate);
        shdr.push_back(static_cast<std::uint8_t>(last ? 0 : samples[i].originalPitch));
        shdr.push_back(0);
        put16(shdr, 0);
        put16(shdr, last ? 0 : 1);
        start += sampleFrames + 46;
    }
    return t;
}

Bytes TestFont::bytes(const std::map<std::string, Bytes>& t) const
{
    Bytes smpl, low;
    for (const auto& sample : samples)
    {
        // Whole cycles from the loop start to the end, so the loop plays a clean tone.
        for (int i = 0; i < sampleFrames; ++i)
            put16(smpl,
                  static_cast<int>(std::lround(
                      16000 * std::sin(2 * juce::MathConstants<double>::pi * i / sample.period))));
        for (int i = 0; i < 46; ++i)
            put16(smpl, 0);
    }
    low.resize(smpl.size() / 2, 0); // the extra bits of 24-bit samples

    Bytes ifil;
    put16(ifil, 2);
    put16(ifil, 1);
    if (oddSamples)
        smpl.push_back(0);
    std::vector<Bytes> sdta = {chunk("smpl", smpl, padOddSamples)};
    if (sm24)
        sdta.push_back(chunk("sm24", low));
    std::vector<Bytes> pdta;
    for (const char* id : {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"})
        pdta.push_back(chunk(id, t.at(id)));

    Bytes body;
    putText(body, "sfbk", 4);
    for (const auto& part :
         {list("INFO", {chunk("ifil", ifil), chunk("isng", text("EMU8000")),
                        chunk("INAM", text("Sines")), chunk("ICMT", text("Two sine tones")),
                        chunk("IENG", text("A. Maker")), chunk("ICOP", text("CC0"))}),
          list("sdta", sdta), list("pdta", pdta)})
        body.insert(body.end(), part.begin(), part.end());
    return chunk("RIFF", body);
}

juce::File writeFont(const juce::File& folder, const Bytes& bytes, const char* name)
{
    const auto file = folder.getChildFile(name);
    file.replaceWithData(bytes.data(), bytes.size());
    return file;
}

} // namespace nusk::test::sf2
