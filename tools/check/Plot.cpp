#include "Plot.h"

#include "Dynamics.h"
#include "LayersPlot.h"
#include "LibraryCheck.h"
#include "Output.h"
#include "PlotColours.h"
#include "ReleaseCheck.h"

#include <algorithm>
#include <cmath>

namespace nusk::check
{

namespace
{

using namespace plotColours;

constexpr int width = 1400;
constexpr int height = 840;
constexpr int left = 76;
constexpr int right = width - 24;

struct Axis
{
    double frames;
    float toX(double frame) const
    {
        return static_cast<float>(left + (right - left) * frame / juce::jmax(1.0, frames));
    }
};

double noteOf(const nusk::Sample& sample, double period)
{
    return 69.0 + 12.0 * std::log2(sample.sampleRate / period / 440.0);
}

void shadeSlices(juce::Graphics& g, const nusk::Sample& sample, const Axis& axis,
                 juce::Rectangle<int> panel)
{
    g.setColour(audibleShade);
    g.fillRect(panel);
    g.setColour(silentShade);
    // One rectangle per run of silent slices, so a long pause shows no seams.
    for (std::size_t k = 0; k < sample.slices.size();)
    {
        if (sample.slices[k].audible)
        {
            ++k;
            continue;
        }
        auto end = k;
        while (end < sample.slices.size() && !sample.slices[end].audible)
            ++end;
        const auto x0 = axis.toX(static_cast<double>(k) * sample.hop);
        const auto x1 = axis.toX(std::min(static_cast<double>(end) * sample.hop, axis.frames));
        g.fillRect(juce::Rectangle<float>(x0, static_cast<float>(panel.getY()),
                                          juce::jmax(1.0f, x1 - x0),
                                          static_cast<float>(panel.getHeight())));
        k = end;
    }
}

void drawOnsets(juce::Graphics& g, const nusk::Sample& sample, const Axis& axis,
                juce::Rectangle<int> panel)
{
    g.setColour(onsetLine);
    for (const auto onset : sample.onsets)
    {
        const auto x = axis.toX(onset);
        const auto top = static_cast<float>(panel.getY());
        g.drawLine(x, top, x, static_cast<float>(panel.getBottom()), 2.0f);
        // A marker on the top edge, so an onset on the first frame still shows.
        juce::Path marker;
        marker.addTriangle(x - 6.0f, top, x + 6.0f, top, x, top + 9.0f);
        g.fillPath(marker);
    }
}

void drawWave(juce::Graphics& g, const std::vector<float>& channel, juce::Rectangle<int> panel,
              juce::Colour colour, const juce::String& label)
{
    const auto middle = static_cast<float>(panel.getCentreY());
    const auto half = static_cast<float>(panel.getHeight()) * 0.5f - 2.0f;
    g.setColour(gridLine.darker(0.2f));
    g.drawHorizontalLine(panel.getCentreY(), static_cast<float>(left), static_cast<float>(right));

    // One column per pixel, from its lowest to its highest value, so no peak is lost.
    g.setColour(colour);
    const auto frames = static_cast<double>(channel.size());
    for (int x = left; x < right; ++x)
    {
        auto first = static_cast<std::size_t>((x - left) * frames / (right - left));
        auto last = static_cast<std::size_t>((x + 1 - left) * frames / (right - left));
        last = juce::jlimit(first + 1, channel.size(), last);
        if (first >= channel.size())
            break;
        const auto [low, high] = std::minmax_element(channel.begin() + static_cast<long>(first),
                                                     channel.begin() + static_cast<long>(last));
        const auto top = middle - juce::jlimit(-1.0f, 1.0f, *high) * half;
        const auto bottom = middle - juce::jlimit(-1.0f, 1.0f, *low) * half;
        g.drawVerticalLine(x, top, juce::jmax(bottom, top + 1.0f));
    }

    g.setColour(ink);
    g.setFont(juce::Font(15.0f, juce::Font::bold));
    g.drawText(label, 8, panel.getY(), left - 16, panel.getHeight(),
               juce::Justification::centredRight);
    g.setColour(muted);
    g.setFont(juce::Font(11.0f));
    g.drawText("+1", 8, panel.getY(), left - 16, 14, juce::Justification::centredRight);
    g.drawText("-1", 8, panel.getBottom() - 14, left - 16, 14, juce::Justification::centredRight);
}

void drawPitch(juce::Graphics& g, const SlotReport& slot, const nusk::Sample& sample,
               const Axis& axis, juce::Rectangle<int> panel)
{
    double lowest = slot.note, highest = slot.note;
    for (const auto& s : sample.slices)
        if (s.period > 0)
        {
            lowest = std::min(lowest, noteOf(sample, s.period));
            highest = std::max(highest, noteOf(sample, s.period));
        }
    double bottomNote = std::floor(lowest) - 1.0, topNote = std::ceil(highest) + 1.0;
    if (topNote - bottomNote < 8.0)
    {
        const auto centre = std::round(0.5 * (bottomNote + topNote));
        bottomNote = centre - 4.0;
        topNote = centre + 4.0;
    }
    const auto span = topNote - bottomNote;
    auto toY = [&](double note) {
        return static_cast<float>(panel.getBottom() -
                                  (note - bottomNote) / span * panel.getHeight());
    };

    // A line per semitone while they are far enough apart to read, a name on each C or each note.
    g.setFont(juce::Font(11.0f));
    for (int note = static_cast<int>(bottomNote); note <= static_cast<int>(topNote); ++note)
    {
        const bool isC = ((note % 12) + 12) % 12 == 0;
        if (span <= 40 || isC)
        {
            g.setColour(isC ? gridLine.darker(0.25f) : gridLine);
            g.drawHorizontalLine(juce::roundToInt(toY(note)), static_cast<float>(left),
                                 static_cast<float>(right));
        }
        if (span <= 16 || isC)
        {
            g.setColour(muted);
            g.drawText(noteName(note), 8, juce::roundToInt(toY(note)) - 7, left - 16, 14,
                       juce::Justification::centredRight);
        }
    }

    g.setColour(rootLine);
    const auto rootY = toY(slot.note);
    const float dashes[] = {8.0f, 5.0f};
    g.drawDashedLine({static_cast<float>(left), rootY, static_cast<float>(right), rootY}, dashes, 2,
                     1.5f);
    g.setFont(juce::Font(13.0f, juce::Font::bold));
    g.drawText("root " + noteName(slot.note) + " (" + juce::String(slot.note) + ")", right - 220,
               juce::roundToInt(rootY) - 18, 216, 16, juce::Justification::centredRight);

    g.setColour(pitchCurve);
    bool previous = false;
    juce::Point<float> last;
    for (std::size_t k = 0; k < sample.slices.size(); ++k)
    {
        const auto& s = sample.slices[k];
        if (s.period <= 0)
        {
            previous = false;
            continue;
        }
        const juce::Point<float> point{axis.toX((static_cast<double>(k) + 0.5) * sample.hop),
                                       toY(noteOf(sample, s.period))};
        if (previous)
            g.drawLine({last, point}, 2.0f);
        else
            g.fillEllipse(point.x - 2.0f, point.y - 2.0f, 4.0f, 4.0f);
        last = point;
        previous = true;
    }

    g.setFont(juce::Font(13.0f, juce::Font::bold));
    if (slot.figures.pitchedSlices == 0)
    {
        g.setColour(ink);
        g.drawText("no pitch found in any slice", panel, juce::Justification::centred);
    }
    else
    {
        const auto medianY = toY(slot.figures.medianNote);
        g.drawText("median " + pitchName(slot.figures.medianNote) + " (" +
                       juce::String(slot.figures.medianHz, 1) + " Hz)",
                   left + 6, juce::roundToInt(medianY) + 2, 320, 16,
                   juce::Justification::centredLeft);
    }
    g.setColour(ink);
    g.setFont(juce::Font(15.0f, juce::Font::bold));
    g.drawText("pitch per slice", left + 6, panel.getY() + 4, 200, 18,
               juce::Justification::centredLeft);
}

void drawTimeAxis(juce::Graphics& g, const nusk::Sample& sample, const Axis& axis, int y)
{
    const auto seconds = axis.frames / sample.sampleRate;
    double step = 0.001;
    for (const auto candidate :
         {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0})
    {
        step = candidate;
        if (seconds / candidate <= 14.0)
            break;
    }
    g.setFont(juce::Font(12.0f));
    for (int i = 0; i * step <= seconds + 1e-9; ++i)
    {
        const auto x = axis.toX(i * step * sample.sampleRate);
        g.setColour(muted);
        g.drawVerticalLine(juce::roundToInt(x), static_cast<float>(y), static_cast<float>(y + 5));
        g.setColour(ink);
        g.drawText(juce::String(i * step, step < 0.01  ? 3
                                          : step < 0.1 ? 2
                                          : step < 1.0 ? 1
                                                       : 0),
                   juce::roundToInt(x) - 30, y + 6, 60, 14, juce::Justification::centred);
    }
    g.drawText("s", right + 6, y + 6, 16, 14, juce::Justification::centredLeft);
}

void drawLegend(juce::Graphics& g, int y)
{
    struct Item
    {
        juce::Colour colour;
        const char* text;
    };
    const Item items[] = {{audibleShade.darker(0.08f), "audible slice"},
                          {silentShade, "silent slice"},
                          {onsetLine, "onset: a raised note restarts here"},
                          {pitchCurve, "pitch measured per slice"},
                          {rootLine, "the slot's root note"}};
    g.setFont(juce::Font(13.0f));
    int x = left;
    for (const auto& item : items)
    {
        g.setColour(item.colour);
        g.fillRect(x, y + 3, 14, 12);
        g.setColour(ink);
        const auto textWidth = juce::roundToInt(g.getCurrentFont().getStringWidthFloat(item.text));
        g.drawText(item.text, x + 20, y, textWidth + 4, 18, juce::Justification::centredLeft);
        x += textWidth + 48;
    }
}

} // namespace

juce::Image plotRecording(const SlotReport& slot, const nusk::Sample& sample)
{
    juce::Image image(juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(background);

    const Axis axis{static_cast<double>(sample.left.size())};
    const juce::Rectangle<int> leftPanel{left, 68, right - left, 190};
    const juce::Rectangle<int> rightPanel{left, 266, right - left, 190};
    const juce::Rectangle<int> pitchPanel{left, 476, right - left, 290};

    g.setColour(ink);
    g.setFont(juce::Font(20.0f, juce::Font::bold));
    g.drawText("Slot " + juce::String(slot.slot) + "  \"" + slot.choice + "\"  samples/" +
                   juce::String(slot.slot).paddedLeft('0', 3) + ".wav",
               left, 8, right - left, 26, juce::Justification::centredLeft);
    g.setFont(juce::Font(14.0f));
    g.setColour(muted);
    const auto& figures = slot.figures;
    g.drawText(juce::String(sample.sampleRate, 0) + " Hz, " + juce::String(figures.seconds, 3) +
                   " s, peak " +
                   (figures.peak > 0.0f
                        ? juce::String(juce::Decibels::gainToDecibels(figures.peak), 1) + " dBFS"
                        : juce::String("silent")) +
                   ", " + juce::String(figures.slices) + " slices of " + juce::String(sample.hop) +
                   " frames (" + juce::String(figures.audibleSlices) + " audible), " +
                   juce::String(static_cast<int>(sample.onsets.size())) +
                   (sample.onsets.size() == 1 ? " onset" : " onsets") + ", pitch found in " +
                   juce::String(figures.pitchedSlices) + " slices",
               left, 36, right - left, 20, juce::Justification::centredLeft);

    for (const auto& panel : {leftPanel, rightPanel, pitchPanel})
        shadeSlices(g, sample, axis, panel);
    drawWave(g, sample.left.floats(), leftPanel, leftWave, "L");
    drawWave(g, sample.right.floats(), rightPanel, rightWave, "R");
    drawPitch(g, slot, sample, axis, pitchPanel);
    for (const auto& panel : {leftPanel, rightPanel, pitchPanel})
    {
        g.setColour(muted);
        g.drawRect(panel);
        drawOnsets(g, sample, axis, panel);
    }
    drawTimeAxis(g, sample, axis, pitchPanel.getBottom() + 2);
    drawLegend(g, height - 32);
    return image;
}

juce::StringArray writePlots(const Report& report, const juce::File& folder, juce::String& error)
{
    juce::StringArray written;
    if (!folder.createDirectory())
    {
        error = "cannot create the plot folder " + folder.getFullPathName();
        return {};
    }
    const auto write = [&](const juce::Image& image, const juce::String& name)
    {
        const auto file = folder.getChildFile(name);
        file.deleteFile();
        juce::FileOutputStream stream(file);
        juce::PNGImageFormat png;
        if (!stream.openedOk() || !png.writeImageToStream(image, stream))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
        written.add(file.getFullPathName());
        return true;
    };
    for (const auto& slot : report.slotReports)
    {
        if (slot.load.outcome != vorrel::SlotLoad::Outcome::loaded)
            continue;
        const auto image =
            plotRecording(slot, (*report.recordings)[static_cast<std::size_t>(slot.slot)]);
        if (!write(image, juce::String(slot.slot).paddedLeft('0', 3) + ".png"))
            return {};
    }
    // The whole library's coverage, once any slot holds recordings.
    const bool library = std::any_of(report.slotReports.begin(), report.slotReports.end(),
                                     [](const SlotReport& slot) { return slot.holdsLibrary; });
    if (library && !write(plotCoverage(report), "coverage.png"))
        return {};
    // The key map's layers and sets, once any slot has them.
    if ((hasDynamics(report) || hasLoops(report)) && !write(plotLayers(report), "layers.png"))
        return {};
    return written;
}

} // namespace nusk::check
