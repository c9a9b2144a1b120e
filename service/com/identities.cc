/*
 * Builds the single IDouble description that drives marshalling on both sides of the call
 * interface.
 */
#include "service/com/identities.h"

namespace kestrel::service {

// Returns a reference to a table that lives until the process ends, so callers may keep the
// reference.
const com::InterfaceDesc& IDoubleDesc() {
  using com::ParamType;
  // Built once, on the first call, as a function-local static. Entries follow slot order 3 to 18,
  // and the number after each slot is the dispatch id, which is not contiguous (20 and 21 follow
  // 27). Each ParamType marks a parameter as input or output (kInt32Out, kFloatOut, kBytes4Out).
  // Any change here changes the wire form on both sides.
  static const com::InterfaceDesc desc{
      kIidIDouble,
      "IDouble",
      {
          {"Double", kSlotDouble, 1, {{"x", ParamType::kInt32}, {"retval", ParamType::kInt32Out}}},
          {"AdminUserBlock", kSlotAdminUserBlock, 2, {{"userid", ParamType::kInt32}}},
          {"AdminUserUnBlock", kSlotAdminUserUnBlock, 3, {{"userid", ParamType::kInt32}}},
          {"AdminGroupBlock", kSlotAdminGroupBlock, 4, {{"groupid", ParamType::kInt32}}},
          {"AdminGroupUnBlock", kSlotAdminGroupUnBlock, 5, {{"groupid", ParamType::kInt32}}},
          {"AdminTrafAdd", kSlotAdminTrafAdd, 6, {{"trafid", ParamType::kInt32}}},
          {"AdminTimeAdd", kSlotAdminTimeAdd, 7, {{"timeid", ParamType::kInt32}}},
          {"AdminUserTimeAdd", kSlotAdminUserTimeAdd, 8, {{"userid", ParamType::kInt32}}},
          {"AdminGroupTimeAdd", kSlotAdminGroupTimeAdd, 9, {{"groupid", ParamType::kInt32}}},
          {"AdminReloadConditions", kSlotAdminReloadConditions, 10, {}},
          {"AdminGetTrafTimeData",
           kSlotAdminGetTrafTimeData,
           25,
           {{"userid", ParamType::kInt32},
            {"Traflim", ParamType::kInt32Out},
            {"TrafUsage", ParamType::kFloatOut},
            {"TrafPeriod", ParamType::kInt32Out},
            {"Timelim", ParamType::kInt32Out},
            {"TimeUsage", ParamType::kFloatOut},
            {"TimePeriod", ParamType::kInt32Out}}},
          {"AdminReloadLimitData",
           kSlotAdminReloadLimitData,
           26,
           {{"object_id", ParamType::kInt32}, {"IsGroup", ParamType::kInt32}}},
          {"AdminGroupChanged",
           kSlotAdminGroupChanged,
           27,
           {{"userid", ParamType::kInt32}, {"newgroupid", ParamType::kInt32}}},
          {"DcomFetch", kSlotDcomFetch, 20, {{"SqlData", ParamType::kBytes4Out}}},
          {"Block",
           kSlotBlock,
           21,
           {{"name", ParamType::kString},
            {"port", ParamType::kString},
            {"ipaddr", ParamType::kString},
            {"Url", ParamType::kString}}},
          {"WebFilterData",
           kSlotWebFilterData,
           30,
           {{"Direction", ParamType::kInt32},
            {"ClientIP", ParamType::kString},
            {"ClientPort", ParamType::kInt32},
            {"ClientMac", ParamType::kString},
            {"HostIP", ParamType::kString},
            {"HostPort", ParamType::kInt32},
            {"IsFromCache", ParamType::kInt32},
            {"RowData", ParamType::kBytes, 8},
            {"RowDataSize", ParamType::kInt32}}},
      }};
  return desc;
}

}  // namespace kestrel::service
