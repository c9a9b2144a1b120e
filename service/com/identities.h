// The identities of the service's call interface: the type library, the
// class MiniDcom and its one interface IDouble, with the method table in
// slot order and the dispatch ids.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/interface_desc.h"

namespace kestrel::service {

// {2E26EB5A-8B0D-4224-B03D-ACC936171DD8}, version 1.0, locale 0x409.
inline constexpr com::Guid kLibidServer{
    0x2E26EB5A, 0x8B0D, 0x4224, {0xB0, 0x3D, 0xAC, 0xC9, 0x36, 0x17, 0x1D, 0xD8}};
inline constexpr char kTypeLibraryName[] = "Server";
inline constexpr char kTypeLibraryHelp[] = "MiniDcom Type Library";
// {93F7216C-B71A-4D41-A955-6AC42E0B560C}
inline constexpr com::Guid kClsidMiniDcom{
    0x93F7216C, 0xB71A, 0x4D41, {0xA9, 0x55, 0x6A, 0xC4, 0x2E, 0x0B, 0x56, 0x0C}};
// {2E26EB5A-8B0D-4224-B03D-ACC936171DD0}
inline constexpr com::Guid kIidIDouble{
    0x2E26EB5A, 0x8B0D, 0x4224, {0xB0, 0x3D, 0xAC, 0xC9, 0x36, 0x17, 0x1D, 0xD0}};

// The check value that WebFilterData's IsFromCache must carry.
inline constexpr int32_t kWebFilterCheck = 47865;

// Slots of IDouble (0 to 2 are QueryInterface, AddRef, Release).
enum IDoubleSlot : uint16_t {
  kSlotDouble = 3,
  kSlotAdminUserBlock = 4,
  kSlotAdminUserUnBlock = 5,
  kSlotAdminGroupBlock = 6,
  kSlotAdminGroupUnBlock = 7,
  kSlotAdminTrafAdd = 8,
  kSlotAdminTimeAdd = 9,
  kSlotAdminUserTimeAdd = 10,
  kSlotAdminGroupTimeAdd = 11,
  kSlotAdminReloadConditions = 12,
  kSlotAdminGetTrafTimeData = 13,
  kSlotAdminReloadLimitData = 14,
  kSlotAdminGroupChanged = 15,
  kSlotDcomFetch = 16,
  kSlotBlock = 17,
  kSlotWebFilterData = 18,
};

// The description that drives marshalling of IDouble on both sides.
const com::InterfaceDesc& IDoubleDesc();

}  // namespace kestrel::service
