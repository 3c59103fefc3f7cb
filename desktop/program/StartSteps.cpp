/*
 * Fills the desktop's start steps. The file-choice step runs the file manager and yields the
 * chosen file's name, or nothing when cancelled; the logon step hands the request's fields to the
 * logon window.
 */
#include "desktop/program/StartSteps.h"
#include "desktop/dialogs/files/FileManager.h"
#include "desktop/dialogs/users/Logon.h"

namespace kv::desktop {

TStartSteps DesktopStartSteps() {
    TStartSteps s;
    s.ChooseDataFile = [](TMainForm &form) -> std::optional<QString> {
        const std::optional<OpenedDataFile> opened = ChooseDataFile(form.DMMain, form.DM, &form, {&form.Services(), &form.DMUser});
        if (!opened) return std::nullopt;
        return opened->name;
    };
    s.LogOn = [](TMainForm &form, const TLogonRequest &r) {
        return RunLogon(r.DatabasePath, r.Name, r.LastUserName, &form);
    };
    return s;
}

} // namespace kv::desktop
