#pragma once
// The register's category choice until the kept category list serves it: a
// modal list of the data file's live categories, "main : sub", the current
// one selected.
#include "desktop/pages/register/RegisterPage.h"

class TDM;

namespace kv::desktop {

std::optional<TCategoryChoice> ChooseRegisterCategory(TDM &dm, QWidget *parent, const QString &currentCatID);

} // namespace kv::desktop
