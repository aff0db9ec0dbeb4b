#include "report/KeyMapPlot.h"

#include "plan/Layers.h"
#include "plan/WholeLibrary.h"

#include <Check.h>
#include <PlotColours.h>

#include <set>

namespace nusk::import
{

namespace
{

constexpr int keyWidth = 10;
constexpr int left = 40;
constexpr int width = left * 2 + 128 * keyWidth;
constexpr int slotTop = 70;
constexpr int slotHeight = 60;
constexpr int keysTop = slotTop + slotHeight + 6;
constexpr int whiteHeight = 90;
constexpr int layersTop = keysTop + whiteHeight + 30;
constexpr int layersHeight = 60;
constexpr int legendTop = layersTop + layersHeight + 40;
constexpr int legendRow = 20;
constexpr int legendColumns = 4;

using namespace check::plotColours;

bool isBlack(int key)
{
    const int pitch = key % 12;
    return pitch == 1 || pitch == 3 || pitch == 6 || pitch == 8 || pitch == 10;
}

juce::Colour slotColour(int slot)
{
    return wheelColour(slot, 0.0f, 0.55f, 0.9f);
}

int keyX(int key)
{
    return left + key * keyWidth;
}

// The velocity layers a key keeps: its slot's, or where slots hold many recordings, the
// distinct velocity ranges of those on the key.
int keptLayersAt(const Plan& plan, int key, int slot)
{
    if (slot < 0)
        return 0;
    if (!holdsRecordings(plan))
        return plan.slots[static_cast<std::size_t>(slot)].layersKept;
    std::set<std::pair<int, int>> ranges;
    for (const auto& entry : plan.slots)
        for (const auto& r : entry.recordings)
            if (r.loKey <= key && key <= r.hiKey && r.region.trigger != Trigger::release)
                ranges.insert({r.velocityLow, r.velocityHigh});
    return static_cast<int>(ranges.size());
}

} // namespace

juce::Image plotKeyMap(const Plan& plan, const juce::String& title)
{
    const int rows = (static_cast<int>(plan.slots.size()) + legendColumns - 1) / legendColumns;
    const int height = legendTop + rows * legendRow + 20;
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(background);

    g.setColour(ink);
    g.setFont(juce::Font(20.0f, juce::Font::bold));
    g.drawText(title, left, 10, width - 2 * left, 26, juce::Justification::centredLeft);
    g.setFont(juce::Font(14.0f));
    g.setColour(muted);
    g.drawText(juce::String(holdsRecordings(plan)
                                ? "Each key plays the recordings the library maps to it"
                            : plan.keyboard ? "Keyboard: each key plays the nearest root"
                                            : "Pads: each key plays only the slot rooted on it") +
                   " (" + juce::String(static_cast<int>(plan.slots.size())) + " slots)",
               left, 38, width - 2 * left, 20, juce::Justification::centredLeft);

    // Which slot each key sounds, with its root marked.
    for (int key = 0; key < 128; ++key)
    {
        const int slot = slotForKey(plan, key);
        if (slot < 0)
            continue;
        g.setColour(slotColour(slot));
        g.fillRect(keyX(key), slotTop, keyWidth, slotHeight);
    }
    g.setFont(juce::Font(11.0f));
    for (std::size_t slot = 0; slot < plan.slots.size(); ++slot)
    {
        const int root = plan.slots[slot].root;
        g.setColour(ink);
        g.fillEllipse(static_cast<float>(keyX(root) + 2),
                      static_cast<float>(slotTop + slotHeight - 10), 6.0f, 6.0f);
        // Neighbouring roots take turns between three rows, so their numbers never overlap.
        g.drawText(juce::String(static_cast<int>(slot)), keyX(root) - 10,
                   slotTop + 4 + static_cast<int>(slot % 3) * 14, keyWidth + 20, 14,
                   juce::Justification::centred);
    }

    // The keyboard, with every C named.
    for (int key = 0; key < 128; ++key)
    {
        if (isBlack(key))
            continue;
        g.setColour(whiteKey);
        g.fillRect(keyX(key), keysTop, keyWidth, whiteHeight);
        g.setColour(muted);
        g.drawRect(keyX(key), keysTop, keyWidth, whiteHeight);
    }
    for (int key = 0; key < 128; ++key)
        if (isBlack(key))
        {
            g.setColour(ink);
            g.fillRect(keyX(key), keysTop, keyWidth, whiteHeight * 6 / 10);
        }
    g.setColour(ink);
    for (int key = 0; key < 128; key += 12)
        g.drawText(check::noteName(key), keyX(key) - 10, keysTop + whiteHeight + 2, 40, 14,
                   juce::Justification::centredLeft);

    // The layers the source had on each key, and those its root keeps.
    int most = 1;
    for (auto layers : plan.sourceLayersAtKey)
        most = std::max(most, layers);
    for (const auto& slot : plan.slots)
        most = std::max(most, slot.layersKept);
    g.setColour(muted);
    g.drawText("velocity layers the source had on each key, the darker part kept (most: " +
                   juce::String(most) + ")",
               left, layersTop - 18, width - 2 * left, 16, juce::Justification::centredLeft);
    g.drawHorizontalLine(layersTop + layersHeight, static_cast<float>(left),
                         static_cast<float>(keyX(128)));
    for (int key = 0; key < 128; ++key)
    {
        const int layers = plan.sourceLayersAtKey[static_cast<std::size_t>(key)];
        const int slot = slotForKey(plan, key);
        const int kept = keptLayersAt(plan, key, slot);
        if (layers <= 1 && kept <= 1)
            continue;
        const int bar = layersHeight * std::max(layers, kept) / most;
        g.setColour(sourceLayerBar);
        g.fillRect(keyX(key) + 1, layersTop + layersHeight - bar, keyWidth - 2, bar);
        const int keptHeight = layersHeight * kept / most;
        g.setColour(keptLayerBar);
        g.fillRect(keyX(key) + 1, layersTop + layersHeight - keptHeight, keyWidth - 2, keptHeight);
    }

    // Which slot is which.
    g.setFont(juce::Font(13.0f));
    const int columnWidth = (width - 2 * left) / legendColumns;
    for (std::size_t slot = 0; slot < plan.slots.size(); ++slot)
    {
        const int x = left + static_cast<int>(slot) % legendColumns * columnWidth;
        const int y = legendTop + static_cast<int>(slot) / legendColumns * legendRow;
        g.setColour(slotColour(static_cast<int>(slot)));
        g.fillRect(x, y + 3, 14, 14);
        g.setColour(ink);
        const auto& entry = plan.slots[slot];
        auto text = juce::String(static_cast<int>(slot)) + "  " + entry.name + "  (" +
                    check::noteName(entry.root) + ")";
        if (!entry.recordings.empty())
            text << ", " << static_cast<int>(entry.recordings.size()) << " recordings";
        else if (const auto dynamics = slotDynamicsText(entry); dynamics.isNotEmpty())
            text << ", " << dynamics;
        else if (entry.sourceLayers > 1)
            text << ", " << entry.sourceLayers << " layers in the source";
        g.drawText(text, x + 20, y, columnWidth - 24, legendRow, juce::Justification::centredLeft);
    }
    return image;
}

bool writeKeyMap(const Plan& plan, const juce::String& title, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream(plotKeyMap(plan, title), stream);
}

} // namespace nusk::import
