#pragma once
// The shared INI file of platform/SharedIni.h, under the desktop's names.
#include <SharedIni.h> // the platform's header (a quoted name would find this one)

namespace kv::desktop {
using kv::platform::FeedbackSkinPath;
using kv::platform::TSharedIni;
} // namespace kv::desktop
