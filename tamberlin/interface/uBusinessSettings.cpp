// The business settings page: GetGlobalSettings gives the page its fields
// (never the stored passwords). The page is saved through SetLocaleID
// (uUsers.cpp) and SetEmailSettings.
#include "data/Datamod.h"
#include "finance/GlobalSettings.h"
#include "interface/uInterface.h"

namespace {

QString doGetGlobalSettings(TMethodCall &call, const TGetGlobalSettingsArgs &) {
    return call.Framed([](TDM &dm) { return GetGlobalSettingsFields(dm); });
}

} // namespace

void RegisterBusinessSettingsMethods(TMethodBinder &b) { b.Bind<TGetGlobalSettingsArgs>(doGetGlobalSettings); }
