#pragma once

#include <array>
#include <cstdint>

namespace nusk
{

// The instrument's display name. Its address also tells the processor where its own binary lies.
inline constexpr char name[] = "Vorrel Tamsk";

using Uid = std::array<std::uint8_t, 16>;

// The build's VST3 identifiers. The framework derives them from fixed prefixes and the four-letter
// manufacturer ('Plnk') and plug-in ('Vnsk') codes set in the build; a test reads them back from
// the factory, so a changed code cannot pass silently.
enum IdIndex
{
    controllerId,
    componentId,
    processorInterfaceId
};

inline constexpr std::array<Uid, 3> ids{{
    {0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 'P', 'l', 'n', 'k', 'V', 'n', 's', 'k'},
    {0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'P', 'l', 'n', 'k', 'V', 'n', 's', 'k'},
    {0x01, 0x01, 0xAB, 0xAB, 0xAB, 0xCD, 0xEF, 0x01, 'P', 'l', 'n', 'k', 'V', 'n', 's', 'k'},
}};

} // namespace nusk
