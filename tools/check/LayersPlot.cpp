#include "LayersPlot.h"

#include "Dynamics.h"
#include "PlotColours.h"
#include "ReleaseCheck.h"

#include <array>
#include <cmath>
#include <map>

namespace nusk::check
{

namespace
{

using namespace plotColours;

constexpr int left = 70;
constexpr int top = 64;
constexpr int plotHeight = 508;
constexpr int columnWidth = 132;
constexpr int height = top + plotHeight + 70;

float velocityY(double velocity)
{
    // Velocity 1 at the bottom edge, 127 reaching the top one.
    return static_cast<float>(top + plotHeight - (velocity - 1.0) / 127.0 * plotHeight);
}

juce::Colour setColour(int leader)
{
    return wheelColour(leader, 0.05f, 0.6f, 0.88f);
}

// The lowest slot of the set a slot belongs to, which names the set.
int setLeader(const Report& report, const SlotReport& slot)
{
    for (const auto& other : report.slotReports)
        if (other.turns > 0 && other.note == slot.note && other.keys.velocity == slot.keys.velocity)
            return other.slot;
    return slot.slot;
}

} // namespace

juce::Image plotLayers(const Report& report)
{
    std::map<int, std::vector<const SlotReport*>> roots;
    for (const auto& slot : report.slotReports)
        if (playsInKeyMap(report, slot))
            roots[slot.note].push_back(&slot);
    const int width = juce::jmax(720, left + static_cast<int>(roots.size()) * columnWidth + 24);

    juce::Image image(juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(background);
    g.setColour(ink);
    g.setFont(juce::Font(20.0f, juce::Font::bold));
    g.drawText("Velocity layers and round robins per root", left, 8, width - left, 26,
               juce::Justification::centredLeft);
    g.setFont(juce::Font(13.0f));
    g.setColour(muted);
    g.drawText(
        "Each bar is a slot over the velocities it sounds for; a set's turns share a colour; "
        "red: no slot on that root; a thick frame and \"loop\": a looped slot",
        left, 34, width - left, 18, juce::Justification::centredLeft);

    g.setFont(juce::Font(12.0f));
    for (const int velocity : {1, 32, 64, 96, 127})
    {
        const auto y = velocityY(velocity);
        g.setColour(gridLine);
        g.drawHorizontalLine(juce::roundToInt(y), static_cast<float>(left),
                             static_cast<float>(width - 24));
        g.setColour(muted);
        g.drawText(juce::String(velocity), 8, juce::roundToInt(y) - 7, left - 16, 14,
                   juce::Justification::centredRight);
    }

    int column = 0;
    for (const auto& [root, slots] : roots)
    {
        const int x0 = left + column++ * columnWidth + 6;
        const int inner = columnWidth - 12;

        std::array<bool, 128> covered{};
        for (const auto* slot : slots)
            for (int v = slot->keys.velocity.low; v <= slot->keys.velocity.high; ++v)
                covered[static_cast<std::size_t>(v)] = true;
        g.setColour(gapShade);
        for (int v = 1; v <= 127; ++v)
            if (!covered[static_cast<std::size_t>(v)])
                g.fillRect(juce::Rectangle<float>::leftTopRightBottom(
                    static_cast<float>(x0), velocityY(v + 1), static_cast<float>(x0 + inner),
                    velocityY(v)));

        const int barWidth = inner / static_cast<int>(slots.size());
        for (std::size_t i = 0; i < slots.size(); ++i)
        {
            const auto& slot = *slots[i];
            const auto bar = juce::Rectangle<float>::leftTopRightBottom(
                static_cast<float>(x0 + static_cast<int>(i) * barWidth + 1),
                velocityY(slot.keys.velocity.high + 1),
                static_cast<float>(x0 + static_cast<int>(i + 1) * barWidth - 1),
                velocityY(slot.keys.velocity.low));
            g.setColour(slot.turns > 0 ? setColour(setLeader(report, slot)) : slotLayerBar);
            g.fillRect(bar);
            g.setColour(loops(slot) ? loopFrame : ink);
            g.drawRect(bar, loops(slot) ? 3.0f : 1.0f);
            g.setColour(ink);
            g.setFont(juce::Font(11.0f, juce::Font::bold));
            const auto text =
                juce::String(slot.slot) +
                (slot.turns > 0 ? "\n" + juce::String(slot.turn) + "/" + juce::String(slot.turns)
                                : juce::String()) +
                (loops(slot) ? "\nloop" : "");
            g.drawFittedText(text, bar.toNearestInt().reduced(1), juce::Justification::centred, 3);
        }

        g.setColour(ink);
        g.setFont(juce::Font(13.0f, juce::Font::bold));
        g.drawText(noteName(root) + " (" + juce::String(root) + ")", x0, top + plotHeight + 8,
                   inner, 18, juce::Justification::centred);
    }
    g.setColour(muted);
    g.setFont(juce::Font(12.0f));
    g.drawText("velocity", 4, top - 22, left, 16, juce::Justification::centredLeft);
    g.drawText("root", left, top + plotHeight + 34, 200, 16, juce::Justification::centredLeft);
    return image;
}

} // namespace nusk::check
