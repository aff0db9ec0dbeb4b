// Where the window draws text: each place draws the display form of its stored text, exactly as
// the framework's own look draws a text that needs no reordering; stored texts, titles and
// descriptions stay as they are.
#include "DisplayText.h"
#include "EditorRig.h"
#include "Look.h"

#include <functional>

using namespace nusk::test;
namespace displayText = vorrel::displayText;

namespace
{
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

using Draw = std::function<void(juce::LookAndFeel&, juce::Graphics&, const juce::String&)>;

juce::Image render(juce::LookAndFeel& look, const Draw& draw, const juce::String& text)
{
    juce::Image image(juce::Image::ARGB, 240, 40, true);
    juce::Graphics g(image);
    draw(look, g, text);
    return image;
}

bool samePixels(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// Pixels of the text colour; the text editor is the only thing drawing in it here.
int inkPixels(const juce::Image& image, juce::Colour ink)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt(x, y).getBrightness() > 0.5f * ink.getBrightness() ? 1 : 0;
    return count;
}
} // namespace

TEST(TextDrawing, EveryPlaceDrawsTheDisplayFormAndLeavesLeftToRightTextAlone)
{
    // The components' own colours, so that the stock look and ours draw in the same ones.
    const auto label = [](juce::Justification justification)
    {
        return Draw(
            [justification](juce::LookAndFeel& look, juce::Graphics& g, const juce::String& text)
            {
                juce::Label component({}, text);
                component.setColour(juce::Label::textColourId, juce::Colours::white);
                component.setJustificationType(justification);
                component.setBounds(0, 0, 240, 40);
                look.drawLabel(g, component);
            });
    };
    const Draw button = [](juce::LookAndFeel& look, juce::Graphics& g, const juce::String& text)
    {
        juce::TextButton component(text);
        component.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
        component.setBounds(0, 0, 240, 40);
        look.drawButtonText(g, component, false, false);
    };
    const Draw menuItem = [](juce::LookAndFeel& look, juce::Graphics& g, const juce::String& text)
    {
        const auto white = juce::Colours::white;
        look.drawPopupMenuItem(g, {0, 0, 240, 40}, false, true, false, true, false, text, {},
                               nullptr, &white);
    };
    struct Place
    {
        const char* name;
        Draw draw;
    };
    const Place places[] = {
        {"label, left", label(juce::Justification::centredLeft)},
        {"label, right", label(juce::Justification::centredRight)},
        {"button", button},
        {"pop-up menu item", menuItem},
    };

    vorrel::Look look;
    juce::LookAndFeel_V4 stock;
    const auto arabic = utf8("تنزيل Vorrel Tamsk");
    const auto latin = utf8("Piano A#1 -6.0 dB");
    for (const auto& place : places)
    {
        SCOPED_TRACE(place.name);
        const auto ours = render(look, place.draw, arabic);
        EXPECT_TRUE(samePixels(render(stock, place.draw, displayText::visual(arabic)), ours));
        EXPECT_FALSE(samePixels(render(stock, place.draw, arabic), ours));
        EXPECT_TRUE(samePixels(render(stock, place.draw, latin), render(look, place.draw, latin)));
    }

    // A menu as wide as the display form needs, and a tooltip sized for its lines.
    int oursWidth = 0, stockWidth = 0, height = 0;
    look.getIdealPopupMenuItemSize(arabic, false, 20, oursWidth, height);
    stock.getIdealPopupMenuItemSize(displayText::visual(arabic), false, 20, stockWidth, height);
    EXPECT_EQ(stockWidth, oursWidth);
    const auto tip = look.getTooltipBounds(arabic, {10, 10}, {0, 0, 1000, 1000});
    const auto stockTip =
        stock.getTooltipBounds(displayText::visual(arabic), {10, 10}, {0, 0, 1000, 1000});
    EXPECT_NEAR(stockTip.getWidth(), tip.getWidth(), 2);
    EXPECT_NEAR(stockTip.getHeight(), tip.getHeight(), 2);
}

TEST(TextDrawing, InformationTextIsDrawnOverTheEditorsOwnInvisibleGlyphs)
{
    writeResources({manifest(2, "\"language\": \"ar\", \"version\": \"1.0\""), threeLanguages(),
                    juce::JSON::toString(juce::JSON::parse(
                        utf8(R"({"ar": {"generated": "آلة تجريبية", "limits": "حتى 32 تسجيلًا"},
                                 "en": {"generated": "A demo instrument"}})"))),
                    taggedNotices()});
    auto window = openWindow();
    auto& e = *window.editor;
    // The editor's text colour setting stays; only its glyphs are made invisible.
    const auto ink = e.infoText.findColour(juce::TextEditor::textColourId);
    EXPECT_EQ(vorrel::theme::muted, ink);
    juce::LookAndFeel_V4 stock;

    // Drawn by the look: text shows. Drawn without it: nothing, so no second, unjoined copy.
    EXPECT_GT(inkPixels(e.infoText.createComponentSnapshot(e.infoText.getLocalBounds()), ink), 50);
    e.infoText.setLookAndFeel(&stock);
    EXPECT_EQ(0, inkPixels(e.infoText.createComponentSnapshot(e.infoText.getLocalBounds()), ink));

    // A left-to-right language: the editor draws its own text again, in its own colour.
    select(find<juce::ComboBox>(e, "language"), 2);
    EXPECT_GT(inkPixels(e.infoText.createComponentSnapshot(e.infoText.getLocalBounds()), ink), 50);
    e.infoText.setLookAndFeel(nullptr);
}

TEST(TextDrawing, StoredTextsTitlesAndDescriptionsStayInStoredOrder)
{
    const juce::File demo(NUSK_DEMO_RESOURCES);
    const auto read = [&](const char* name) { return demo.getChildFile(name).loadFileAsString(); };
    writeResources({manifest(2, "\"language\": \"ar\""), read("language-options.json"),
                    read("copy.json"), read("translation-notices.json")});
    const auto copy = juce::JSON::parse(read("copy.json"))["ar"];
    auto window = openWindow();
    auto& e = *window.editor;
    ASSERT_TRUE(e.rightToLeft);

    EXPECT_EQ(copy["playback"].toString(), e.sampleLabel.getText());
    EXPECT_EQ(copy["playback"].toString(), e.sampleBox.getTitle());
    EXPECT_EQ(copy["downloadNusk"].toString(), e.downloadButton.getButtonText());
    EXPECT_EQ(copy["keyboardHelp"].toString(), e.helpLabel.getText());
    EXPECT_EQ(copy["keyboardHelp"].toString(), e.keyboard.getDescription());
    EXPECT_EQ(copy["tone"].toString(), e.effectSliders[0].getTitle());
    EXPECT_EQ(copy["tone"].toString(), e.effectSliders[0].getTooltip());
    EXPECT_EQ(utf8("العربية"), find<juce::ComboBox>(e, "language").getItemText(2));
    EXPECT_TRUE(e.infoText.getText().startsWith(copy["generated"].toString() + " / "));
}
