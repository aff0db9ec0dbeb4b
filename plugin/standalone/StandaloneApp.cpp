// The instrument as an application: its window, the system's audio and every MIDI input, and its
// settings remembered between runs in ~/.config/<name>.settings, or in the session's folder when
// a session manager runs it. With a JACK server running it is a JACK client of its own.
#include "AppWindow.h"
#include "DeviceSetup.h"
#include "Identity.h"
#include "JackClient.h"
#include "SessionClient.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vorrel
{

namespace
{

std::atomic<bool> terminationRequested{false};

extern "C" void requestTermination(int)
{
    terminationRequested.store(true);
}

const char* const audioSetupKey = "audioSetup";

} // namespace

class StandaloneApp final : public juce::JUCEApplication,
                            private juce::Timer,
                            private juce::MidiInputCallback
{
public:
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        properties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override
    {
        return juce::CharPointer_UTF8(nusk::name);
    }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        // A session that ends (or any termination signal) saves the settings as the close button
        // does; a session manager's stop leaves the session's files as it last saved them.
        std::signal(SIGTERM, requestTermination);
        startTimer(200);

        jack = JackClient::open(getApplicationName());

        if (const auto* url = std::getenv("NSM_URL"); url != nullptr && *url != 0)
        {
            session = SessionClient::connect(juce::String::fromUTF8(url),
                                             {[this](const juce::File& folder, const juce::String&)
                                              { return openSession(folder); },
                                              [this] { return saveSession(); },
                                              [this](bool show) { showInSession(show); }});
            if (session != nullptr)
            {
                // The window comes up once the manager says where the settings are.
                session->announce(getApplicationName(),
                                  juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                                      .getFileName());
                return;
            }
            std::fprintf(stderr, "%s: NSM_URL is not an OSC address (osc.udp://host:port/).\n",
                         getApplicationName().toRawUTF8());
        }
        openWindow(*properties.getUserSettings());
    }

    void shutdown() override
    {
        stopTimer();
        notice = nullptr;
        // A session manager's stop keeps what the session last saved.
        closeWindow(session == nullptr);
        session = nullptr;
        jack = nullptr;
        properties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr && session == nullptr)
            window->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            if (auto* app =
                                                    juce::JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
        else
            quit();
    }

private:
    void timerCallback() override
    {
        if (terminationRequested.exchange(false))
            systemRequestedQuit();
    }

    // MIDI inputs other than JACK's, while the app plays through its JACK client.
    void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message) override
    {
        if (jack != nullptr)
            jack->addMidi(message);
    }

    void openWindow(juce::PropertySet& settings)
    {
        settingsInUse = &settings;
        audioChoice = settings.getXmlValue(audioSetupKey);
        if (jack != nullptr)
        {
            // The framework's device manager opens no audio device: the JACK client plays.
            settings.setValue(audioSetupKey, withoutAudioDevice(audioChoice.get()).get());
        }
        else if (audioChoice != nullptr && !audioChoice->hasAttribute("deviceType"))
        {
            // Saved while JACK played, before any device was chosen: the default device, as on a
            // first run.
            settings.removeValue(audioSetupKey);
        }

        window = std::make_unique<AppWindow>(getApplicationName(), &settings);
        window->inSession = session != nullptr;
        window->onClose = [this] { closeButtonPressed(); };

        if (jack != nullptr)
        {
            settings.setValue(audioSetupKey, audioChoice.get());
            auto& holder = *window->pluginHolder;
            holder.deviceManager.removeMidiInputDeviceCallback({}, &holder.player);
            holder.deviceManager.addMidiInputDeviceCallback({}, this);
            window->beforeReset = [this] { jack->stop(); };
            window->afterReset = [this] { playThroughJack(); };
            playThroughJack();
            std::fprintf(stderr, "%s: playing through JACK as \"%s\".\n",
                         getApplicationName().toRawUTF8(), jack->name().toRawUTF8());
        }

        window->setVisible(true);
        if (jack == nullptr && window->getDeviceManager().getCurrentAudioDevice() == nullptr)
            sayNoAudioDevice();
    }

    void playThroughJack()
    {
        // The framework's player stays without the processor, whatever device it is given.
        window->pluginHolder->stopPlaying();
        jack->start(*window->getAudioProcessor());
    }

    // Writes every parameter, the window's language and the device choices into the settings.
    bool writeSettings()
    {
        if (window == nullptr || settingsInUse == nullptr)
            return false;
        auto& holder = *window->pluginHolder;
        holder.savePluginState();
        holder.saveAudioDeviceState();
        keepAudioChoice();
        if (auto* file = dynamic_cast<juce::PropertiesFile*>(settingsInUse))
            return file->save();
        return true;
    }

    // While JACK plays, what the device manager wrote names no device: the earlier audio choice
    // is kept, with the MIDI choices made now.
    void keepAudioChoice()
    {
        if (jack == nullptr || settingsInUse == nullptr)
            return;
        if (const auto written = settingsInUse->getXmlValue(audioSetupKey))
            settingsInUse->setValue(audioSetupKey,
                                    withMidiChoicesOf(audioChoice.get(), *written).get());
    }

    void closeWindow(bool save)
    {
        if (window == nullptr)
            return;
        if (jack != nullptr)
        {
            jack->stop();
            window->pluginHolder->deviceManager.removeMidiInputDeviceCallback({}, this);
        }
        if (save)
            window->pluginHolder->savePluginState();
        // The window and its holder write their position and device setup as they go.
        window = nullptr;
        auto* file = dynamic_cast<juce::PropertiesFile*>(settingsInUse);
        if (save)
        {
            keepAudioChoice();
            if (file != nullptr)
                file->saveIfNeeded();
        }
        else if (file != nullptr)
        {
            file->setNeedsToBeSaved(false);
        }
        settingsInUse = nullptr;
    }

    void closeButtonPressed()
    {
        if (session != nullptr)
        {
            // In a session the manager decides when the app ends; the window only hides.
            showInSession(false);
            return;
        }
        window->pluginHolder->savePluginState();
        quit();
    }

    juce::String openSession(const juce::File& folder)
    {
        if (!folder.isDirectory() && !folder.createDirectory())
            return "The session folder could not be made.";

        // Another session (the manager switches): the one before has been saved if it wanted.
        closeWindow(false);
        sessionSettings = nullptr;

        juce::PropertiesFile::Options options;
        sessionSettings = std::make_unique<juce::PropertiesFile>(
            folder.getChildFile(getApplicationName() + ".settings"), options);
        closeSettingsDialogs();
        openWindow(*sessionSettings);
        session->windowShown(true);
        return {};
    }

    juce::String saveSession()
    {
        if (window == nullptr)
            return "No session is open.";
        return writeSettings() ? juce::String{} : "The settings could not be written.";
    }

    void showInSession(bool show)
    {
        if (window == nullptr)
            return;
        if (!show)
            closeSettingsDialogs();
        window->setVisible(show);
        if (show)
            window->toFront(true);
        session->windowShown(show);
    }

    // The settings come from the session now: dialogs opened on the ones before are closed.
    void closeSettingsDialogs()
    {
        notice = nullptr;
        // The audio and MIDI settings and the state file choosers are modal: they close here.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            if (auto* dialog =
                    dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
                dialog->setVisible(false);
    }

    // The window still comes up and plays from its own keyboard into nothing; a notice beside it
    // says why nothing is heard and where to choose a device. It does not block the window: the
    // user may choose a device or quit without answering it first.
    void sayNoAudioDevice()
    {
        const auto message =
            juce::String{"No audio device could be opened. Choose one under Options > Audio/MIDI "
                         "Settings."};
        std::fprintf(stderr, "%s: %s\n", getApplicationName().toRawUTF8(), message.toRawUTF8());

        notice = std::make_unique<juce::AlertWindow>(
            getApplicationName(), message, juce::MessageBoxIconType::WarningIcon, window.get());
        notice->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
        for (auto* child : notice->getChildren())
            if (auto* button = dynamic_cast<juce::Button*>(child))
                button->onClick = [this]
                { juce::MessageManager::callAsync([this] { notice = nullptr; }); };
        notice->addToDesktop(notice->getLookAndFeel().getAlertBoxWindowFlags());
        notice->centreAroundComponent(window.get(), notice->getWidth(), notice->getHeight());
        notice->setVisible(true);
        notice->toFront(true);
    }

    juce::ApplicationProperties properties;
    std::unique_ptr<JackClient> jack;
    std::unique_ptr<SessionClient> session;
    std::unique_ptr<juce::PropertiesFile> sessionSettings;
    // The settings the window uses, and the audio device choice they held when it opened.
    juce::PropertySet* settingsInUse = nullptr;
    std::unique_ptr<juce::XmlElement> audioChoice;
    std::unique_ptr<AppWindow> window;
    std::unique_ptr<juce::AlertWindow> notice;
};

} // namespace vorrel

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new vorrel::StandaloneApp();
}
