#include "readers/soundfont/SoundFontControllers.h"
#include "readers/soundfont/SoundFontFile.h"
#include "readers/soundfont/SoundFontReader.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace nusk::import
{

using soundfont::noteName;
using soundfont::Range;

namespace
{

// The notes to render: the recorded roots the preset plays at the velocity, each moved into its
// zone's keys (a zone may sound away from its root), thinned evenly to 32.
std::vector<int> chooseRoots(const soundfont::Preset& layout, int velocity, std::size_t maxRoots)
{
    std::set<int> distinct;
    for (bool anyVelocity : {false, true})
    {
        for (const auto& zone : layout.zones)
            if (anyVelocity || zone.velocities.holds(velocity))
                distinct.insert(std::clamp(zone.root, zone.keys.lo, zone.keys.hi));
        if (!distinct.empty())
            break;
    }
    std::vector<int> roots(distinct.begin(), distinct.end());

    if (roots.size() == 1)
    {
        // One recording for every key: notes every few semitones, the recorded one among them.
        const int root = roots.front();
        for (int step = 3;; ++step)
        {
            roots.clear();
            for (int note = root - ((root - layout.keys.lo) / step) * step; note <= layout.keys.hi;
                 note += step)
                roots.push_back(note);
            if (roots.size() <= maxRoots)
                break;
        }
    }
    if (roots.size() > maxRoots)
    {
        std::vector<int> thinned;
        for (std::size_t i = 0; i < maxRoots; ++i)
            thinned.push_back(
                roots[(i * (roots.size() - 1) + (maxRoots - 1) / 2) / (maxRoots - 1)]);
        roots = thinned;
    }
    return roots;
}

// A note of the whole library sounds on the keys its zones share, as the font maps them (ranges
// that overlap both sound there), unless another rendered note lies within them, where the
// nearest note keeps its keys. Its level follows the font's velocity curve, set so that at the
// velocity it is rendered at it plays as rendered.
void takeZoneKeysAndCurve(Region& region, const soundfont::Preset& layout,
                          const std::vector<std::size_t>& zones, const std::vector<int>& roots,
                          int velocity, bool zoneKeys)
{
    Range keys{0, 127};
    for (const auto z : zones)
    {
        keys.lo = std::max(keys.lo, layout.zones[z].keys.lo);
        keys.hi = std::min(keys.hi, layout.zones[z].keys.hi);
    }
    const bool alone =
        std::none_of(roots.begin(), roots.end(),
                     [&](int other) { return other != region.root && keys.holds(other); });
    if (zoneKeys && alone && keys.holds(region.root))
    {
        region.loKey = keys.lo;
        region.hiKey = keys.hi;
    }
    region.velocityCurve.kind = VelocityCurve::Kind::soundFont;
    const int renderedAt = velocity >= region.loVel && velocity <= region.hiVel
                               ? velocity
                               : (region.loVel + region.hiVel) / 2;
    region.gainDb -= 20.0 * std::log10(region.velocityCurve.gainAt(renderedAt));
}

} // namespace

Library describeSoundFontPreset(const juce::File& soundFont, const SoundFontOptions& options)
{
    const auto layout = soundfont::readPreset(soundFont, options.bank, options.program);
    const int velocity = std::clamp(options.velocity, 1, 127);

    Library library;
    library.format = "SoundFont";
    library.source = soundFont;
    library.name = layout.name;
    library.description = layout.comment;
    library.author = layout.engineer;
    library.licence = layout.copyright;
    library.ignored = layout.ignored;

    std::vector<int> roots;
    for (int root : options.roots)
        if (root >= 0 && root <= 127)
            roots.push_back(root);
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    if (roots.empty())
        roots = chooseRoots(layout, velocity, options.wholeLibrary ? 128 : 32);

    int otherLayers = 0, loops = 0; // the most velocity layers one note leaves out
    for (std::size_t i = 0; i < roots.size(); ++i)
    {
        const int root = roots[i];
        Region note;
        note.place = {soundFont, 0};
        note.name = noteName(root);
        note.root = root;
        note.loKey = i == 0 ? std::min(layout.keys.lo, root) : (roots[i - 1] + root) / 2 + 1;
        note.hiKey =
            i + 1 == roots.size() ? std::max(layout.keys.hi, root) : (root + roots[i + 1]) / 2;

        // The velocities at which a different set of zones sounds at this note: each is a layer.
        std::set<int> bounds{1, 128};
        for (const auto& zone : layout.zones)
            if (zone.keys.holds(root))
            {
                bounds.insert(std::clamp(zone.velocities.lo, 1, 128));
                bounds.insert(std::clamp(zone.velocities.hi + 1, 1, 128));
            }
        std::vector<Range> ranges;
        std::vector<std::vector<std::size_t>> zonesOf;
        for (auto at = bounds.begin(); std::next(at) != bounds.end(); ++at)
        {
            const Range range{*at, *std::next(at) - 1};
            std::vector<std::size_t> zones;
            for (std::size_t z = 0; z < layout.zones.size(); ++z)
                if (layout.zones[z].keys.holds(root) && layout.zones[z].velocities.holds(range.lo))
                    zones.push_back(z);
            if (zones.empty())
                continue;
            if (!zonesOf.empty() && zonesOf.back() == zones)
                ranges.back().hi = range.hi;
            else
            {
                ranges.push_back(range);
                zonesOf.push_back(std::move(zones));
            }
        }
        const auto played = std::find_if(ranges.begin(), ranges.end(),
                                         [velocity](const Range& r) { return r.holds(velocity); });
        otherLayers = std::max(otherLayers,
                               static_cast<int>(ranges.size()) - (played != ranges.end() ? 1 : 0));
        bool anyLoop = false;
        for (std::size_t layer = 0; layer < ranges.size(); ++layer)
        {
            const bool atVelocity = ranges[layer].holds(velocity);
            if (!options.layers && !atVelocity)
                continue;
            auto region = note;
            if (options.layers)
            {
                region.loVel = ranges[layer].lo;
                region.hiVel = ranges[layer].hi;
            }
            // Notes the maker picked keep the keys half way to their neighbours: the zones'
            // own keys would leave keys without a note.
            if (options.wholeLibrary)
                takeZoneKeysAndCurve(region, layout, zonesOf[layer], roots, velocity,
                                     options.roots.empty());
            // What sounds in this range: its loops and settings are in the recording only as they
            // played for one note at one velocity.
            for (const auto z : zonesOf[layer])
            {
                const auto& zone = layout.zones[z];
                auto add = [&](const char* kind, int n)
                {
                    if (n > 0)
                        region.dropped[kind] += n;
                };
                add("loops", zone.loops ? 1 : 0);
                if (options.wholeLibrary)
                {
                    // Envelopes and filters are in the rendered note; what stays behind is how
                    // they and the modulators move with velocity and key within the range.
                    add("envelopes, filters and modulators heard as rendered at one velocity "
                        "and key per range",
                        zone.envelopeSettings + zone.filterSettings + zone.modulators);
                    continue;
                }
                add("envelopes", zone.envelopeSettings);
                add("filters", zone.filterSettings);
                add("modulators", zone.modulators);
            }
            if (!options.layers && ranges.size() > 1)
                region.dropped["velocity layers"] = static_cast<int>(ranges.size()) - 1;
            anyLoop = anyLoop || region.dropped.count("loops") > 0;
            library.regions.push_back(region);
        }
        loops += anyLoop ? 1 : 0;
    }

    library.notes.add(
        options.layers
            ? "Each note was rendered once per velocity range of the preset (at velocity " +
                  juce::String(velocity) +
                  " where the range holds it, else at its middle), held until its sound settled "
                  "and then released."
            : "Each note was rendered at velocity " + juce::String(velocity) +
                  ", held until its sound settled and then released.");
    if (loops > 0)
        library.notes.add(juce::String(loops) + " of the " +
                          juce::String(static_cast<int>(roots.size())) +
                          " notes loop in the font.");
    if (otherLayers > 0 && !options.layers)
        library.notes.add("Up to " + juce::String(otherLayers) +
                          " velocity layers a note has sound only at other velocities than " +
                          juce::String(velocity) + " and are not in its recording.");
    // What a SoundFont player does with the controllers: its default modulators, as the font's
    // own restate, turn off or add to them.
    soundfont::answerControllers(layout, library);
    return library;
}

} // namespace nusk::import
