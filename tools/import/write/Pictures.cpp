#include "write/Pictures.h"

namespace nusk::import
{

namespace
{

const juce::Colour ink{0xfff2efe6};
const juce::Colour accent{0xffe0a040};
const juce::Colour panel{0xff22303c};
const juce::Colour rim{0xff6a3d2a};

// Up to two letters: the first of the first two words, or the first two of a single word.
juce::String initials(const juce::String& name)
{
    juce::StringArray words;
    words.addTokens(name, " -_", "");
    words.removeEmptyStrings();
    if (words.isEmpty())
        return "?";
    if (words.size() == 1)
        return words[0].substring(0, 2).toUpperCase();
    return (words[0].substring(0, 1) + words[1].substring(0, 1)).toUpperCase();
}

juce::Font boldFont(float height)
{
    return juce::Font(height, juce::Font::bold);
}

// The largest font up to `height` that fits `text` into `width`.
juce::Font fitted(const juce::String& text, float height, float width)
{
    auto font = boldFont(height);
    while (font.getHeight() > 12.0f && font.getStringWidthFloat(text) > width)
        font = boldFont(font.getHeight() - 2.0f);
    return font;
}

// Eight white keys with their black keys, above the line that names the kind of instrument.
void drawKeys(juce::Graphics& g)
{
    g.setColour(ink);
    for (int k = 0; k < 8; ++k)
        g.fillRect(36 + k * 48, 160, 44, 190);
    g.setColour(juce::Colour(0xff111111));
    for (int k : {0, 1, 3, 4, 5})
        g.fillRect(66 + k * 48, 160, 24, 114);
}

// A drum seen from above: rim, head and two sticks.
void drawDrum(juce::Graphics& g)
{
    g.setColour(rim);
    g.fillEllipse(135.0f, 170.0f, 180.0f, 180.0f);
    g.setColour(ink);
    g.fillEllipse(150.0f, 185.0f, 150.0f, 150.0f);
    g.setColour(accent);
    g.drawLine(130.0f, 160.0f, 215.0f, 250.0f, 10.0f);
    g.drawLine(320.0f, 160.0f, 235.0f, 250.0f, 10.0f);
}

} // namespace

juce::Image drawIcon(const juce::String& name)
{
    juce::Image image(juce::Image::ARGB, 128, 128, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(panel);
    g.setColour(accent);
    g.fillRoundedRectangle(8.0f, 8.0f, 112.0f, 112.0f, 22.0f);
    g.setColour(panel);
    const auto text = initials(name);
    g.setFont(fitted(text, 62.0f, 100.0f));
    g.drawText(text, image.getBounds(), juce::Justification::centred);
    return image;
}

juce::Image drawStudioMark(const juce::String& name)
{
    juce::Image image(juce::Image::ARGB, 128, 128, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(panel);
    g.setColour(ink);
    g.drawEllipse(14.0f, 14.0f, 100.0f, 100.0f, 6.0f);
    g.setFont(boldFont(56.0f));
    g.drawText(initials(name).substring(0, 1), image.getBounds(), juce::Justification::centred);
    return image;
}

juce::Image drawCover(const juce::String& name, bool keyboard)
{
    juce::Image image(juce::Image::ARGB, 450, 414, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff33475a), 0.0f, 0.0f,
                                           juce::Colour(0xff141c24), 0.0f, 414.0f, false));
    g.fillAll();
    if (keyboard)
        drawKeys(g);
    else
        drawDrum(g);
    g.setColour(accent);
    g.setFont(fitted(name, 54.0f, 410.0f));
    g.drawText(name, juce::Rectangle<int>(20, 30, 410, 80), juce::Justification::centred);
    g.setColour(ink);
    g.setFont(juce::Font(22.0f));
    g.drawText(keyboard ? "Keyboard" : "Pads", juce::Rectangle<int>(20, 372, 410, 30),
               juce::Justification::centred);
    return image;
}

bool writePictures(const juce::File& folder, const juce::String& name, bool keyboard)
{
    const auto write = [&folder](const char* file, const juce::Image& image)
    {
        const auto target = folder.getChildFile(file);
        target.deleteFile();
        juce::FileOutputStream stream(target);
        juce::PNGImageFormat png;
        return stream.openedOk() && png.writeImageToStream(image, stream);
    };
    return write("icon.png", drawIcon(name)) && write("studio.png", drawStudioMark(name)) &&
           write("cover.png", drawCover(name, keyboard));
}

} // namespace nusk::import
