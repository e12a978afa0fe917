// The main window arrives with the desktop issue; this keeps tarvik_ui a real library until then.
namespace tarvik::ui {
int window_placeholder() { return 0; }
}  // namespace tarvik::ui
