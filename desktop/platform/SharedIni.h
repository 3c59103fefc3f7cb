#pragma once
// The shared INI file of platform/SharedIni.h, under the desktop's names.
#include "platform/SharedIni.h"

namespace kv::desktop {
using kv::platform::FeedbackSkinPath;
using kv::platform::TSharedIni;
} // namespace kv::desktop
