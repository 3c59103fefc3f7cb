/*
 * Builds the desktop's start steps: the data-file choice goes through ChooseDataFile and the logon
 * through RunLogon. Each lambda reduces its dialog's result to a name, and to nullopt when the
 * user backs out.
 */
#include "desktop/StartSteps.h"
#include "desktop/FileManager.h"
#include "desktop/Logon.h"

namespace kv::desktop {

TStartSteps DesktopStartSteps() {
    TStartSteps s;
    s.ChooseDataFile = [](TMainForm &form) -> std::optional<QString> {
        const std::optional<OpenedDataFile> opened = ChooseDataFile(form.DMMain, form.DM, &form);
        if (!opened) return std::nullopt;
        return opened->name;
    };
    s.LogOn = [](TMainForm &form, const TLogonRequest &r) -> std::optional<QString> {
        // The logon dialog gets the main window as its parent and the request's path, file name
        // and last user.
        const std::optional<TLogonUser> user = RunLogon(r.DatabasePath, r.Name, r.LastUserName, &form);
        if (!user) return std::nullopt;
        return user->UserName;
    };
    return s;
}

} // namespace kv::desktop
