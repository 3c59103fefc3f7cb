#pragma once
// A category chosen in the category list for one or more transactions.
#include <QString>

namespace kv::desktop {

struct TCategoryChoice {
    QString CatID;
    QString Category;
};

} // namespace kv::desktop
