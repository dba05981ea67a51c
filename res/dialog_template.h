#pragma once
// A dialog template: the window's caption and size and its controls, each with its id, kind,
// text and position, all in dialog units. The windows are built from these tables.
#include <vector>

namespace vb::res {

enum class Kind {
  GroupBox,  // a frame with a title; never takes the focus
  Label,     // left-aligned static text; id 65535 unless the window changes it
  PushButton,
  DefPushButton,
  CheckBox,     // automatic check box
  RadioButton,  // automatic radio button
  Edit,
  ListBox,
  ComboBox,  // drop-down list
  Trackbar,
  Icon,  // a static control showing a 32 x 32 icon
  TreeView,  // a tree of items with lines and buttons, no header
};

// Styles beyond what a kind implies.
enum Style : unsigned {
  kNone = 0,
  kDisabled = 1u << 0,
  kDigitsOnly = 1u << 1,   // an edit that refuses every character but digits
  kMultiSelect = 1u << 3,  // a list box with extended multiple selection
  kHScroll = 1u << 4,      // a list box with a horizontal scroll bar
  kNoWordWrap = 1u << 5,   // a label that never wraps
};

inline constexpr int kStaticId = 65535;

struct ControlTemplate {
  int id;
  Kind kind;
  const char* text;
  int x, y, w, h;
  unsigned style = kNone;
  int iconId = 0;  // the icon resource shown by an Icon control
};

struct DialogTemplate {
  int id;
  const char* caption;
  int w, h;
  std::vector<ControlTemplate> controls;
};

// The template with this resource id; null when there is none.
const DialogTemplate* FindTemplate(int id);

}  // namespace vb::res
