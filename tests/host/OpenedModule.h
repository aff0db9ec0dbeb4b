#pragma once

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

namespace nusk::test
{

// The module opened the way a VST3 host opens it on Linux: dlopen, ModuleEntry, GetPluginFactory.
struct OpenedModule
{
    OpenedModule(const OpenedModule&) = delete;
    OpenedModule& operator=(const OpenedModule&) = delete;

    // Some hosts open modules with RTLD_GLOBAL: pass it as `scope` to open one as they do.
    explicit OpenedModule(const juce::File& binary, int scope = RTLD_LOCAL)
    {
        handle = dlopen(binary.getFullPathName().toRawUTF8(), RTLD_NOW | scope);
        if (handle == nullptr)
            return;
        using Entry = bool (*)(void*);
        using GetFactory = Steinberg::IPluginFactory* (*)();
        if (auto entry = reinterpret_cast<Entry>(dlsym(handle, "ModuleEntry")))
            entered = entry(handle);
        if (auto get = reinterpret_cast<GetFactory>(dlsym(handle, "GetPluginFactory")))
            factory = get();
    }

    ~OpenedModule()
    {
        if (factory != nullptr)
            factory->release();
        if (entered)
            if (auto exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit")))
                exit();
        if (handle != nullptr)
            dlclose(handle);
    }

    void* handle = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* factory = nullptr;
};

} // namespace nusk::test
