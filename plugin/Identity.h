#pragma once

#include <array>
#include <cstdint>

// What names one instrument of the family. The plug-in's code is the same for every instrument;
// these constants are defined per instrument, from its identity.json (or the default identity
// without one), in the Identity.cpp that CMake writes from plugin/Identity.cpp.in.
namespace nusk
{

// The instrument's display name. Its address also tells the processor where its own binary lies.
extern const char name[];

using Uid = std::array<std::uint8_t, 16>;

// The build's VST3 identifiers. The framework derives them from fixed prefixes and the four-letter
// manufacturer ('Plnk') and plug-in codes set in the build; a test reads them back from the
// factory, so a changed code cannot pass silently.
enum IdIndex
{
    controllerId,
    componentId,
    processorInterfaceId
};

extern const std::array<Uid, 3> ids;

// The host of the maker's product page, which the window opens as https://<host>/nusk/.
extern const char productPageHost[];

} // namespace nusk
