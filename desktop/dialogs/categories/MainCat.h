#pragma once
// The category window "Category" for a new sub-category: the main category is
// shown, the sub-category name typed. OK writes the name into the row.
class QWidget;
namespace kv::db { class DataSet; }

namespace kv::desktop {

// The row is a CATEGORY row in insert or edit; true when the user pressed OK.
bool ShowMainCatWindow(QWidget *parent, kv::db::DataSet &category);

} // namespace kv::desktop
