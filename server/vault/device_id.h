// This installation's device id: files the server writes per device (the activity log) carry it,
// so two devices syncing one vault never write the same file.
#pragma once
#include <string>

namespace ossel::vault {

// Eight lower-case hex digits, made once and kept in "<data folder>/device-id".
std::string device_id();

}  // namespace ossel::vault
