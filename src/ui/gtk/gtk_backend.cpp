// The GTK 3 backend: a plug-in (zelui-gtk3.so) that the library loads the
// first time a dialog is shown on a display. Each View is one GtkWindow
// that mirrors its window model (ui/window.h): the controls are GTK
// widgets placed at the pixel rectangles of the template's dialog units,
// and what the person does with them goes back to the model, which holds
// every rule of the dialog.
//
// Dialog units come from the window's font: the base units are the average
// width of the letters A-Z and a-z and the font's line height. A container
// of our own gives each widget exactly its rectangle, and a style sheet
// makes the theme's widgets compact enough to look right at that size.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "ui/view.h"

namespace zel::ui {
namespace {

// ---- A container that places every child at its rectangle ---------------------

struct PlacedRectangle {
    // Pixels from the top left corner of the ZelUiFixed, not of the window.
    Rect rect;
};

// The name under which Place() hangs a PlacedRectangle on a widget and AllocateChild() finds it
// again.
const char *const kRectKey = "zel-ui-rect";

// GObject instances begin with their parent's structure, so `parent` has to stay the first member;
// the casts between GtkWidget and ZelUiFixed depend on it.
struct ZelUiFixed {
    GtkFixed parent;
    // The client size the container asks for. Build() and SyncSize() write it; a new value takes
    // effect with the next resize that GTK handles.
    int width, height;
};
struct ZelUiFixedClass {
    GtkFixedClass parent;
};

GType zel_ui_fixed_get_type();
// The macro defines zel_ui_fixed_get_type() and refers to zel_ui_fixed_class_init() and
// zel_ui_fixed_init() by these exact names, so the functions below cannot be renamed alone.
G_DEFINE_TYPE(ZelUiFixed, zel_ui_fixed, GTK_TYPE_FIXED)

void FixedPreferredWidth(GtkWidget *widget, gint *minimum, gint *natural) {
    *minimum = *natural = reinterpret_cast<ZelUiFixed *>(widget)->width;
}

// Minimum and natural size are the same, so GTK has no slack to hand out and the children's own
// wishes do not count: the window gets the template's size even if a theme's button would like to
// be taller.
void FixedPreferredHeight(GtkWidget *widget, gint *minimum, gint *natural) {
    *minimum = *natural = reinterpret_cast<ZelUiFixed *>(widget)->height;
}

// Called for each child with the container's origin in data. A child at {10, 20, 0, 14} in a
// container whose origin is (5, 5) is allocated at (15, 25), 1 wide and 14 high: an empty side
// becomes one pixel. A child without a rectangle is left unallocated.
void AllocateChild(GtkWidget *child, gpointer data) {
    auto *origin = static_cast<GtkAllocation *>(data);
    auto *placed = static_cast<PlacedRectangle *>(g_object_get_data(G_OBJECT(child), kRectKey));
    if (!placed) return;
    // GTK wants every widget measured before it is placed.
    GtkRequisition minimum;
    gtk_widget_get_preferred_size(child, &minimum, nullptr);
    GtkAllocation a{origin->x + placed->rect.x, origin->y + placed->rect.y, std::max(placed->rect.cx, 1),
                    std::max(placed->rect.cy, 1)};
    gtk_widget_size_allocate(child, &a);
}

void FixedSizeAllocate(GtkWidget *widget, GtkAllocation *allocation) {
    gtk_widget_set_allocation(widget, allocation);
    if (gtk_widget_get_has_window(widget) && gtk_widget_get_realized(widget))
        gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y, allocation->width,
                               allocation->height);
    // Allocations count from the GdkWindow a child draws in. If the container has a window of its
    // own, its children start at 0, 0; if it draws in its parent's, its own position has to be
    // added.
    GtkAllocation origin{0, 0, 0, 0};
    if (!gtk_widget_get_has_window(widget)) origin = *allocation;
    gtk_container_forall(GTK_CONTAINER(widget), &AllocateChild, &origin);
}

// Replaces GtkFixed's measuring and placing, which go by the children's sizes and the positions
// given to gtk_fixed_put(). With these three overrides only the stored size and the stored
// rectangles decide.
void zel_ui_fixed_class_init(ZelUiFixedClass *klass) {
    GtkWidgetClass *widget = GTK_WIDGET_CLASS(klass);
    widget->get_preferred_width = &FixedPreferredWidth;
    widget->get_preferred_height = &FixedPreferredHeight;
    widget->size_allocate = &FixedSizeAllocate;
}

void zel_ui_fixed_init(ZelUiFixed *fixed) {
    fixed->width = 0;
    fixed->height = 0;
}

// Compact widgets: the theme's paddings are made for free layouts, a
// dialog-unit layout gives every control a fixed height.
const char kStyle[] = R"css(
.zel-dialog button { padding: 0 6px; min-height: 0; min-width: 0; }
.zel-dialog entry { padding: 0 4px; min-height: 0; }
.zel-dialog combobox button { padding: 0 4px; min-height: 0; }
.zel-dialog combobox entry { padding: 0 4px; min-height: 0; }
.zel-dialog checkbutton, .zel-dialog radiobutton { padding: 0; min-height: 0; }
.zel-dialog check, .zel-dialog radio { min-height: 12px; min-width: 12px; margin: 0 4px 0 0; }
.zel-dialog scrollbar slider { min-height: 8px; min-width: 16px; }
.zel-dialog button.zel-arrow { padding: 0; min-width: 0; }
.zel-dialog treeview { padding: 0; }
.zel-dialog frame > label { margin: 0 2px; }
)css";

// "&Name" (Windows-style mnemonic) as GTK writes it: "_Name".
std::string Mnemonic(const char *text) {
    // "Save &As" becomes "Save _As", "R&&D" becomes "R&D", and "a_b" becomes "a__b", since GTK
    // would take a single underscore for a mnemonic of its own.
    std::string out;
    for (const char *p = text; *p; ++p) {
        if (*p == '&') {
            if (p[1] == '&') {
                out += '&';
                ++p;
            } else {
                out += '_';
            }
        } else if (*p == '_') {
            out += "__";
        } else {
            out += *p;
        }
    }
    return out;
}

// For group boxes, whose frame label is shown as plain text: "&Page" gives "Page" and "A && B"
// gives "A & B". A lone & at the very end is dropped.
std::string WithoutMnemonic(const char *text) {
    std::string out;
    for (const char *p = text; *p; ++p) {
        // A single & is skipped here; of a doubled one, the next line skips the first and the
        // second is copied.
        if (*p == '&' && p[1] != '&') continue;
        if (*p == '&') ++p;
        out += *p;
    }
    return out;
}

// ---- Custom controls: a persistent image drawn with cairo ------------------------

class CairoCanvas final : public Canvas {
public:
    CairoCanvas(GtkWidget *widget, int width, int height)
        : widget_(widget),
          surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, std::max(width, 1), std::max(height, 1))),
          cr_(cairo_create(surface_)), width_(width), height_(height) {
        // Without antialiasing a rectangle covers whole pixels or none. Soft edges would be
        // blended, and a second InvertRect() would then not bring back the first state.
        cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
        // A new image surface is black, so the canvas starts in the colour of the dialog's face
        // instead.
        Fill({0, 0, width, height}, kButtonFace);
    }
    ~CairoCanvas() override {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    // The object owns the surface and its context, and a copy would release both a second time.
    CairoCanvas(const CairoCanvas &) = delete;
    CairoCanvas &operator=(const CairoCanvas &) = delete;

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // Colour bytes become cairo's 0 to 1: 0xFF8000 gives 1.0, 0.502 and 0. The SOURCE operator
    // replaces pixels instead of blending. Save and restore keep operator and colour from reaching
    // whoever draws next through Native().
    void Fill(const Rect &r, Color c) override {
        cairo_save(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgb(cr_, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
        cairo_rectangle(cr_, r.x, r.y, r.cx, r.cy);
        cairo_fill(cr_);
        cairo_restore(cr_);
        Changed();
    }
    // Inversion is the difference from white: every channel c becomes
    // 1 - c, and a second time c again.
    void InvertRect(const Rect &r) override {
        if (r.cx <= 0 || r.cy <= 0) return;
        cairo_save(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_rectangle(cr_, r.x, r.y, r.cx, r.cy);
        cairo_fill(cr_);
        cairo_restore(cr_);
        Changed();
    }
    // Straight into the surface's memory: cairo has no cheaper way to set
    // pixels exactly.
    void DrawPixels(const Rect &area, const Color *pixels, int stride) override {
        // Clips to the canvas first, because the loop below writes to memory with no check by
        // cairo. For area.x = -3 and area.cx = 10, left is 0 and right is 7, and `from` starts 3
        // pixels into each source row.
        int left = std::max(area.x, 0), top = std::max(area.y, 0);
        int right = std::min(area.right(), width_), bottom = std::min(area.bottom(), height_);
        if (left >= right || top >= bottom) return;
        // Drawing that cairo still holds back has to reach the memory before it is written
        // directly; the mark-dirty call after the loop tells cairo that its idea of these pixels
        // is out of date.
        cairo_surface_flush(surface_);
        unsigned char *data = cairo_image_surface_get_data(surface_);
        int rowBytes = cairo_image_surface_get_stride(surface_);
        for (int y = top; y < bottom; ++y) {
            // rowBytes counts bytes and may include padding at the end of a row, while `stride` of
            // the source counts pixels; the two cannot be interchanged.
            auto *row = reinterpret_cast<uint32_t *>(data + static_cast<size_t>(y) * rowBytes);
            const Color *from = pixels + static_cast<std::ptrdiff_t>(y - area.y) * stride + (left - area.x);
            for (int x = left; x < right; ++x) row[x] = from[x - left] & 0xFFFFFF;
        }
        cairo_surface_mark_dirty_rectangle(surface_, left, top, right - left, bottom - top);
        Changed();
    }
    // The caller draws on the same surface as Fill() but does not pass through Changed(), so this
    // drawing queues no redraw by itself. State left set on the context stays for later drawing.
    void *Native() override { return cr_; }

    // Lays the whole image over the target; GTK has already clipped the target to the part that
    // needs painting.
    void Paint(cairo_t *target) {
        cairo_set_source_surface(target, surface_, 0, 0);
        cairo_paint(target);
    }
    // Writes rows top first without padding, width_ values each, and clears the unused top byte. A
    // buffer smaller than width_ * height_ gets nothing and the answer is false; a larger one is
    // filled only as far as needed.
    bool Copy(uint32_t *out, size_t count) {
        if (count < static_cast<size_t>(width_) * height_) return false;
        cairo_surface_flush(surface_);
        const unsigned char *data = cairo_image_surface_get_data(surface_);
        int stride = cairo_image_surface_get_stride(surface_);
        for (int y = 0; y < height_; ++y) {
            const auto *row = reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * stride);
            for (int x = 0; x < width_; ++x) out[static_cast<size_t>(y) * width_ + x] = row[x] & 0xFFFFFF;
        }
        return true;
    }

private:
    // Only asks for a redraw. The screen changes later, when GTK runs OnCustomDraw(), so many
    // drawing calls in one event cost one repaint. A canvas made before its widget exists has no
    // widget to redraw.
    void Changed() {
        cairo_surface_flush(surface_);
        if (widget_) gtk_widget_queue_draw(widget_);
    }
    GtkWidget *widget_;
    cairo_surface_t *surface_;
    cairo_t *cr_;
    int width_, height_;
};

// ---- The window ---------------------------------------------------------------

class GtkView;

// What a GTK callback gets as its data. For widgets index is the control's index; for timers the
// same field carries the timer's number.
struct Signal {
    GtkView *view;
    int index;
};

// Works in two directions. Changes in the model come down through Sync(), which copies the host's
// state into the widgets; the person's actions come up through the static handlers, which call the
// host's User functions. GTK also emits signals for changes made by code, so handlers for state
// that Sync() sets stay silent while syncing_ is not zero. Life runs from constructor through
// Build(), Present() and perhaps RunModal() to Destroy().
class GtkView final : public View {
public:
    // Makes an empty, hidden window; the controls come with Build(). The view keeps a reference to
    // host and a plain pointer to owner. A null owner means no window of ours above this one, and
    // a foreignParent of 0 none of another toolkit.
    GtkView(ViewHost &host, GtkView *owner, uint64_t foreignParent)
        : host_(host), owner_(owner), foreign_(foreignParent) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // GTK keeps its own reference to a toplevel and drops it on destroy. This one keeps
        // window_ a valid pointer until the destructor gives it up.
        g_object_ref_sink(window_);
        gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        gtk_style_context_add_class(gtk_widget_get_style_context(window_), "zel-dialog");
        gtk_window_set_title(GTK_WINDOW(window_), host_.TitleText());
        fixed_ = GTK_WIDGET(g_object_new(zel_ui_fixed_get_type(), nullptr));
        gtk_container_add(GTK_CONTAINER(window_), fixed_);
        gtk_widget_add_events(window_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
        // Handlers on the window run before GtkWindow passes a key to the focused widget, so Enter
        // and Escape reach the dialog's rules first.
        g_signal_connect(window_, "key-press-event", G_CALLBACK(&GtkView::OnKey), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkView::OnDelete), this);
        g_signal_connect(window_, "motion-notify-event", G_CALLBACK(&GtkView::OnWindowMotion), this);
        // Connected after the default handler, so that the children have been drawn when it runs.
        g_signal_connect_after(window_, "draw", G_CALLBACK(&GtkView::OnWindowDrawn), this);
        if (owner_) gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(owner_->window_));
    }

    // Timers and the idle call go first, since both hold a pointer to this view. The display is
    // fetched while the window still exists, because the flush at the end needs it. signals_ and
    // canvases_ are members and outlive the widgets destroyed here.
    ~GtkView() {
        for (auto &[timer, source] : timers_) g_source_remove(source);
        if (drawnIdle_) g_source_remove(drawnIdle_);
        if (loop_) g_main_loop_unref(loop_);
        GdkDisplay *display = gtk_widget_get_display(window_);
        gtk_widget_destroy(window_);
        g_object_unref(window_);
        // The hidden radio buttons were never put into the window, so destroying the window does
        // not reach them.
        for (auto &[first, none] : noneRadios_) {
            gtk_widget_destroy(none);
            g_object_unref(none);
        }
        // The window leaves the screen now, not when the program next
        // lets GTK run (a scan that follows the dialog, say).
        gdk_display_flush(display);
    }

    // The 52 letters are measured as one line, and the average is rounded: a width of 364 pixels
    // gives 364 / 26 = 14, then (14 + 1) / 2 = 7. Neither unit falls below 1, whatever the font
    // reports.
    void BaseUnits(int *x, int *y) override {
        PangoLayout *layout = gtk_widget_create_pango_layout(window_, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        g_object_unref(layout);
        *x = std::max((width / 26 + 1) / 2, 1);
        *y = std::max(height, 1);
    }

    // Creates one widget per control and then copies the whole state from the host, so changes the
    // logic made earlier need no record here. Widgets and signals are indexed as the host's
    // controls are.
    void Build() override {
        auto *fixed = reinterpret_cast<ZelUiFixed *>(fixed_);
        fixed->width = host_.ClientWidth();
        fixed->height = host_.ClientHeight();
        int count = host_.ControlCount();
        widgets_.assign(count, nullptr);
        // Each Signal is allocated on its own, because GTK keeps its address; the vector may move
        // its pointers without harm.
        signals_.resize(count);
        // Group boxes go in first, so that the controls inside draw over
        // their frames.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < count; ++i) {
                bool group = host_.ControlAt(i).kind == Kind::GroupBox;
                // Pass 0 takes the group boxes and pass 1 everything else.
                if (group != (pass == 0)) continue;
                // The Signal has to exist before Make(), which hands it to each
                // g_signal_connect().
                signals_[i] = std::make_unique<Signal>(Signal{this, i});
                widgets_[i] = Make(i);
                Place(i);
                // The position 0, 0 has no effect: FixedSizeAllocate() uses the rectangle that
                // Place() stored just before.
                gtk_fixed_put(GTK_FIXED(fixed_), widgets_[i], 0, 0);
            }
        }
        // A label's mnemonic takes the focus to the control after it.
        for (int i = 0; i < count; ++i) {
            if (host_.ControlAt(i).kind != Kind::Label) continue;
            for (int j = i + 1; j < count; ++j) {
                // The target need not be the next control. With a label at 4, a rule at 5 and an
                // edit field at 6, the label's mnemonic goes to 6. If nothing focusable follows,
                // it goes nowhere.
                if (CanHoldFocus(host_.ControlAt(j))) {
                    gtk_label_set_mnemonic_widget(GTK_LABEL(widgets_[i]), FocusWidget(j));
                    break;
                }
            }
        }
        // Focus and text selection are left out, as the window is not on the screen yet; Present()
        // gives the focus once it is.
        for (int i = 0; i < count; ++i) Sync(i, kChangeAll & ~kChangeFocus & ~kChangeSelectAll);
        gtk_widget_show(fixed_);
    }

    // Copies the aspects named by the bits of `changes` from the host to one widget. Before
    // Build() there are no widgets and the call does nothing; Build() reads the same state later.
    void Sync(int index, uint32_t changes) override {
        if (index < 0 || index >= static_cast<int>(widgets_.size()) || !widgets_[index]) return;
        // A counter and not a flag, so that a Sync() reached from inside another does not open the
        // handlers too early. Every path from here has to reach the matching decrement.
        ++syncing_;
        GtkWidget *w = widgets_[index];
        const ControlTemplate &t = host_.ControlAt(index);
        if (changes & kChangeText) SyncText(index);
        if (changes & kChangeVisible) gtk_widget_set_visible(w, host_.VisibleAt(index));
        if (changes & kChangeEnabled) gtk_widget_set_sensitive(w, host_.EnabledAt(index));
        if ((changes & kChangeCheck) && t.kind == Kind::CheckBox)
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), host_.CheckAt(index) != 0);
        // One radio button's check concerns its whole group, so the group is set as a unit.
        if ((changes & kChangeCheck) && t.kind == Kind::RadioButton) SyncRadioGroup(index);
        // With kChangeItems the rows are filled again; with the selection alone they stay and only
        // the marks change.
        if (changes & (kChangeItems | kChangeSelection)) SyncItems(index, changes & kChangeItems);
        if ((changes & kChangeLimit) && t.kind == Kind::Edit)
            gtk_entry_set_max_length(GTK_ENTRY(w), host_.LimitAt(index));
        if ((changes & kChangeScroll) && t.kind == Kind::HScrollBar) {
            int minimum, maximum, position;
            host_.ScrollAt(index, &minimum, &maximum, &position);
            GtkRange *bar = GTK_RANGE(g_object_get_data(G_OBJECT(w), "zel-bar"));
            // A page size of 0 lets the thumb reach `maximum` itself. The page step is a tenth of
            // the range but at least 1: 25 for 0 to 255, 1 for 0 to 5.
            gtk_adjustment_configure(gtk_range_get_adjustment(bar), position, minimum, maximum, 1,
                                     std::max((maximum - minimum) / 10, 1), 0);
        }
        if (changes & kChangeRect) {
            Place(index);
            // Place() only stores the rectangle; the container has to allocate again before the
            // widget moves.
            gtk_widget_queue_resize(fixed_);
        }
        // Grabs only if the model's focus is still on this control, so a late change does not pull
        // the focus back.
        if ((changes & kChangeFocus) && host_.FocusIndex() == index) gtk_widget_grab_focus(FocusWidget(index));
        // The range 0 to -1 is the whole text, however long it is.
        if ((changes & kChangeSelectAll) && (t.kind == Kind::Edit || t.kind == Kind::ComboBox))
            gtk_editable_select_region(GTK_EDITABLE(FocusWidget(index)), 0, -1);
        --syncing_;
    }

    void SyncTitle() override { gtk_window_set_title(GTK_WINDOW(window_), host_.TitleText()); }

    void SyncSize() override {
        auto *fixed = reinterpret_cast<ZelUiFixed *>(fixed_);
        fixed->width = host_.ClientWidth();
        fixed->height = host_.ClientHeight();
        gtk_widget_queue_resize(fixed_);
        // The window does not shrink or grow merely because its child's wish changed, so the new
        // size is asked for as well.
        gtk_window_resize(GTK_WINDOW(window_), fixed->width, fixed->height);
    }

    // Gives the kept image while the size is the same. Another size makes a new canvas and the old
    // drawing is lost, so it has to be painted again. The pointer is good until then.
    Canvas *CanvasAt(int index, int width, int height) override {
        auto &slot = canvases_[index];
        if (!slot || slot->Width() != width || slot->Height() != height)
            slot = std::make_unique<CairoCanvas>(index < static_cast<int>(widgets_.size()) ? widgets_[index] : nullptr,
                                                 width, height);
        return slot.get();
    }

    // False when the control has no canvas yet or the buffer is too small.
    bool CopyPixels(int index, uint32_t *out, size_t count) override {
        auto found = canvases_.find(index);
        return found != canvases_.end() && found->second->Copy(out, count);
    }

    void Present() override {
        gtk_window_set_modal(GTK_WINDOW(window_), host_.IsModal());
        gtk_window_set_position(GTK_WINDOW(window_), owner_ ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
        // Realizing creates the GdkWindow without showing it. The foreign parent has to be set on
        // that window, and before it is mapped, for the window manager to place it accordingly.
        gtk_widget_realize(window_);
        if (foreign_ && GDK_IS_X11_DISPLAY(gtk_widget_get_display(window_))) {
            GdkWindow *parent =
                gdk_x11_window_foreign_new_for_display(gtk_widget_get_display(window_), static_cast<::Window>(foreign_));
            // The other program's window may be gone already; the dialog then appears without a
            // parent.
            if (parent) {
                gdk_window_set_transient_for(gtk_widget_get_window(window_), parent);
                g_object_unref(parent);
            }
        }
        gtk_window_present(GTK_WINDOW(window_));
        if (int focus = host_.FocusIndex(); focus >= 0) gtk_widget_grab_focus(FocusWidget(focus));
    }

    void RunModal() override {
        // The dialog can end before the loop exists, and Quit() finds nothing to stop then.
        // Without this test the loop would start with no one left to end it.
        if (host_.Ended()) return;
        loop_ = g_main_loop_new(nullptr, FALSE);
        g_main_loop_run(loop_);
    }

    // Does nothing without a running loop, so a modeless dialog can call it too. RunModal()
    // returns once the current event has been handled.
    void Quit() override {
        if (loop_ && g_main_loop_is_running(loop_)) g_main_loop_quit(loop_);
    }

    void Pump() override {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }

    // Runs a fixed five rounds with a pause of 5 ms each, so a call takes at least 25 ms. The
    // pauses give answers from the display server time to arrive, and the last Pump() handles
    // those that came during the final one.
    void Settle() override {
        // What the model changed becomes events (redraws, resizes): handle
        // them until none come, then make sure the server has drawn them.
        for (int round = 0; round < 5; ++round) {
            Pump();
            gdk_display_sync(gtk_widget_get_display(window_));
            g_usleep(5000);
        }
        Pump();
        gdk_display_sync(gtk_widget_get_display(window_));
    }

    void Beep() override { gtk_widget_error_bell(window_); }

    // Before the window is realized there is nothing to set a cursor on. A null cursor gives back
    // the parent's; GDK keeps its own reference to a new one, so ours is released.
    void SetBusy(bool busy) override {
        GdkWindow *gdkWindow = gtk_widget_get_window(window_);
        if (!gdkWindow) return;
        GdkCursor *cursor = busy ? gdk_cursor_new_from_name(gtk_widget_get_display(window_), "wait") : nullptr;
        gdk_window_set_cursor(gdkWindow, cursor);
        if (cursor) g_object_unref(cursor);
    }

    void StartTimer(int timer, unsigned milliseconds) override {
        // Starting a running timer replaces it. Without this the old source would go on firing
        // with its number no longer in timers_.
        StopTimer(timer);
        // Allocation failure leaves the timer stopped instead of throwing. The source owns the
        // Signal and frees it through the notify function below when it is removed.
        auto *signal = new (std::nothrow) Signal{this, timer};
        if (!signal) return;
        timers_[timer] = g_timeout_add_full(G_PRIORITY_DEFAULT, std::max(milliseconds, 1u), &GtkView::OnTimer, signal,
                                            [](gpointer data) { delete static_cast<Signal *>(data); });
    }

    void StopTimer(int timer) override {
        auto found = timers_.find(timer);
        if (found == timers_.end()) return;
        g_source_remove(found->second);
        timers_.erase(found);
    }

    unsigned CaretBlinkTime() override {
        // The value that stands if the setting is not filled in. The answer is at least 1, so it
        // can serve as a timer interval.
        gint time = 1200;
        g_object_get(gtk_widget_get_settings(window_), "gtk-cursor-blink-time", &time, nullptr);
        return static_cast<unsigned>(std::max(time, 1));
    }

    // This is a grab inside the program: GTK sends its mouse and key events to the widget, while
    // other programs go on getting theirs. Each add needs its remove.
    void SetCapture(int index, bool captured) override {
        if (index < 0 || index >= static_cast<int>(widgets_.size())) return;
        if (captured)
            gtk_grab_add(widgets_[index]);
        else
            gtk_grab_remove(widgets_[index]);
    }

    // 0 stands for no X11 window: either the view is not realized yet or the display is of another
    // kind, such as Wayland.
    uint64_t NativeId() override {
        GdkWindow *gdkWindow = gtk_widget_get_window(window_);
        if (!gdkWindow || !GDK_IS_X11_WINDOW(gdkWindow)) return 0;
        return GDK_WINDOW_XID(gdkWindow);
    }

    // Gives the place GTK last allocated, not the one the model wants, so a changed rectangle
    // shows here only after the resize has been handled.
    bool PlacedRect(int index, Rect *pixels) override {
        if (index < 0 || index >= static_cast<int>(widgets_.size()) || !widgets_[index]) return false;
        GtkAllocation a;
        gtk_widget_get_allocation(widgets_[index], &a);
        *pixels = {a.x, a.y, a.width, a.height};
        return true;
    }

    // The view must have been allocated with new, and nothing may use it after this call.
    void Destroy() override { delete this; }

private:
    // The widget that really takes the keyboard. A list box is a scrolled window around a tree
    // view, and a combo box a container around an entry; focusing the outer widget would not put
    // the cursor in the field.
    GtkWidget *FocusWidget(int index) {
        GtkWidget *w = widgets_[index];
        Kind kind = host_.ControlAt(index).kind;
        if (kind == Kind::ListBox) return gtk_bin_get_child(GTK_BIN(w));
        if (kind == Kind::ComboBox) return gtk_bin_get_child(GTK_BIN(w));
        return w;
    }

    void Place(int index) {
        auto *placed = static_cast<PlacedRectangle *>(g_object_get_data(G_OBJECT(widgets_[index]), kRectKey));
        if (!placed) {
            placed = new PlacedRectangle{};
            // The widget owns the rectangle: GObject calls the function below when the widget goes
            // away, so nothing else frees it.
            g_object_set_data_full(G_OBJECT(widgets_[index]), kRectKey, placed,
                                   [](gpointer data) { delete static_cast<PlacedRectangle *>(data); });
        }
        placed->rect = host_.RectAt(index);
        // Each arrow is made as wide as the bar is high, hence square: a bar 16 pixels high gets
        // two arrows of 16 and the slider has the rest.
        if (host_.ControlAt(index).kind == Kind::HScrollBar) {
            for (const char *arrow : {"zel-left", "zel-right"})
                gtk_widget_set_size_request(GTK_WIDGET(g_object_get_data(G_OBJECT(widgets_[index]), arrow)),
                                            placed->rect.cy, -1);
        }
    }

    // Creates the widget and its connections only. Texts, items, checks, ranges and visibility
    // stay empty here, because Build() ends with a Sync() of each control.
    GtkWidget *Make(int index) {
        const ControlTemplate &t = host_.ControlAt(index);
        Signal *signal = signals_[index].get();
        GtkWidget *w = nullptr;
        switch (t.kind) {
        case Kind::Label: {
            w = gtk_label_new(nullptr);
            GtkLabel *label = GTK_LABEL(w);
            // 0.5 centres the text, 1.0 puts it to the right and 0.0 to the left. Centring wins if
            // both styles are set.
            gtk_label_set_xalign(label, (t.style & kCentered) ? 0.5f : (t.style & kRightAligned) ? 1.0f : 0.0f);
            gtk_label_set_yalign(label, 0.0f);
            if (t.style & kWrap) {
                gtk_label_set_line_wrap(label, TRUE);
                gtk_label_set_justify(label, (t.style & kCentered) ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT);
            } else {
                // Text too long for its rectangle ends in dots, as the rectangle does not grow
                // with it.
                gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
            }
            break;
        }
        case Kind::Button:
            w = gtk_button_new_with_mnemonic("");
            if (t.style & kDefaultButton) {
                // GTK accepts a button as the window's default only if it can be one, so this
                // comes before the next call. It gives the button its look; the Enter key itself
                // goes through OnKey() to the model.
                gtk_widget_set_can_default(w, TRUE);
                gtk_window_set_default(GTK_WINDOW(window_), w);
            }
            g_signal_connect(w, "clicked", G_CALLBACK(&GtkView::OnClicked), signal);
            break;
        case Kind::CheckBox:
            w = gtk_check_button_new_with_mnemonic("");
            g_signal_connect(w, "clicked", G_CALLBACK(&GtkView::OnClicked), signal);
            break;
        case Kind::RadioButton:
            // The dialog decides which of a group is checked. A GTK group
            // always has one button active: a hidden one of each group
            // stands for "none".
            w = gtk_radio_button_new_with_mnemonic_from_widget(GTK_RADIO_BUTTON(GroupOf(index)), "");
            g_signal_connect(w, "clicked", G_CALLBACK(&GtkView::OnClicked), signal);
            break;
        case Kind::GroupBox:
            w = gtk_frame_new(nullptr);
            break;
        case Kind::Edit:
            w = gtk_entry_new();
            // An entry normally asks for room for many characters. Asking for one keeps its wish
            // below the narrow rectangles of a template.
            gtk_entry_set_width_chars(GTK_ENTRY(w), 1);
            g_signal_connect(w, "changed", G_CALLBACK(&GtkView::OnEntryChanged), signal);
            break;
        case Kind::ListBox: {
            GtkListStore *store = gtk_list_store_new(1, G_TYPE_STRING);
            GtkWidget *tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
            // The tree view holds its own reference to the store, so ours is dropped and the store
            // goes away with the tree.
            g_object_unref(store);
            gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(tree), FALSE);
            // Otherwise typing letters in the list would open GTK's search field.
            gtk_tree_view_set_enable_search(GTK_TREE_VIEW(tree), FALSE);
            GtkCellRenderer *cell = gtk_cell_renderer_text_new();
            g_object_set(cell, "ypad", 0, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
            gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(tree), -1, "", cell, "text", 0, nullptr);
            GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(tree));
            gtk_tree_selection_set_mode(selection,
                                        (t.style & kMultiSelect) ? GTK_SELECTION_MULTIPLE : GTK_SELECTION_SINGLE);
            // The list's signals come from the tree and its selection, not from the scrolled
            // window that stands in widgets_.
            g_signal_connect(selection, "changed", G_CALLBACK(&GtkView::OnTreeSelection), signal);
            g_signal_connect(tree, "row-activated", G_CALLBACK(&GtkView::OnRowActivated), signal);
            g_signal_connect(tree, "focus-in-event", G_CALLBACK(&GtkView::OnFocusIn), signal);
            g_signal_connect(tree, "button-press-event", G_CALLBACK(&GtkView::OnButtonPress), signal);
            w = gtk_scrolled_window_new(nullptr, nullptr);
            // No horizontal bar appears; long items are shortened by the renderer's ellipsis
            // instead.
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(w), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
            gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(w), GTK_SHADOW_IN);
            gtk_container_add(GTK_CONTAINER(w), tree);
            // Sync() shows or hides only the outer widget, so inner ones have to be shown once
            // here.
            gtk_widget_show(tree);
            break;
        }
        case Kind::DropList:
        case Kind::ComboBox:
            w = t.kind == Kind::ComboBox ? gtk_combo_box_text_new_with_entry() : gtk_combo_box_text_new();
            g_signal_connect(w, "changed", G_CALLBACK(&GtkView::OnComboChanged), signal);
            g_signal_connect(w, "notify::popup-shown", G_CALLBACK(&GtkView::OnPopup), signal);
            if (t.kind == Kind::ComboBox) {
                GtkWidget *entry = gtk_bin_get_child(GTK_BIN(w));
                gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
                // The combo box reports choices from the list and its entry reports typing; two
                // handlers keep the two apart.
                g_signal_connect(entry, "changed", G_CALLBACK(&GtkView::OnComboEntryChanged), signal);
                g_signal_connect(entry, "focus-in-event", G_CALLBACK(&GtkView::OnFocusIn), signal);
            }
            break;
        case Kind::HScrollBar: {
            // Arrow buttons at the ends and a bar between, so that every
            // part a person clicks has its own scroll code.
            w = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
            GtkWidget *left = gtk_button_new_from_icon_name("pan-start-symbolic", GTK_ICON_SIZE_MENU);
            GtkWidget *right = gtk_button_new_from_icon_name("pan-end-symbolic", GTK_ICON_SIZE_MENU);
            // The range here is only a start; the first Sync() puts in the host's own.
            GtkWidget *bar = gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, gtk_adjustment_new(0, 0, 100, 1, 10, 0));
            for (GtkWidget *arrow : {left, right}) {
                // A click on an arrow leaves the focus where it is.
                gtk_widget_set_can_focus(arrow, FALSE);
                gtk_style_context_add_class(gtk_widget_get_style_context(arrow), "zel-arrow");
            }
            gtk_box_pack_start(GTK_BOX(w), left, FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(w), bar, TRUE, TRUE, 0);
            gtk_box_pack_start(GTK_BOX(w), right, FALSE, FALSE, 0);
            // The parts are found again by these names in Sync(), Place() and OnArrowPress(). The
            // box owns them as children, so the stored pointers need no release function.
            g_object_set_data(G_OBJECT(w), "zel-bar", bar);
            g_object_set_data(G_OBJECT(w), "zel-left", left);
            g_object_set_data(G_OBJECT(w), "zel-right", right);
            g_signal_connect(left, "button-press-event", G_CALLBACK(&GtkView::OnArrowPress), signal);
            g_signal_connect(right, "button-press-event", G_CALLBACK(&GtkView::OnArrowPress), signal);
            g_signal_connect(bar, "button-press-event", G_CALLBACK(&GtkView::OnBarPress), signal);
            g_signal_connect(bar, "change-value", G_CALLBACK(&GtkView::OnChangeValue), signal);
            g_signal_connect(bar, "button-release-event", G_CALLBACK(&GtkView::OnScrollRelease), signal);
            g_signal_connect(left, "button-release-event", G_CALLBACK(&GtkView::OnScrollRelease), signal);
            g_signal_connect(right, "button-release-event", G_CALLBACK(&GtkView::OnScrollRelease), signal);
            g_signal_connect(bar, "scroll-event", G_CALLBACK(&GtkView::OnWheel), signal);
            gtk_widget_show(left);
            gtk_widget_show(bar);
            gtk_widget_show(right);
            break;
        }
        case Kind::Rule:
            w = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
            break;
        case Kind::Frame:
            w = gtk_frame_new(nullptr);
            break;
        case Kind::Custom:
            w = gtk_drawing_area_new();
            gtk_widget_set_can_focus(w, TRUE);
            // A drawing area asks for no mouse events by default; without these bits the handlers
            // below would not be called.
            gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                         GDK_FOCUS_CHANGE_MASK);
            g_signal_connect(w, "draw", G_CALLBACK(&GtkView::OnCustomDraw), signal);
            g_signal_connect(w, "motion-notify-event", G_CALLBACK(&GtkView::OnCustomMotion), signal);
            g_signal_connect(w, "button-release-event", G_CALLBACK(&GtkView::OnCustomRelease), signal);
            break;
        }
        // The list box has these two connected to its tree, and the combo box its focus signal to
        // the entry, where the events really arrive.
        if (t.kind != Kind::ListBox && t.kind != Kind::ComboBox) {
            g_signal_connect(w, "focus-in-event", G_CALLBACK(&GtkView::OnFocusIn), signal);
            g_signal_connect(w, "button-press-event", G_CALLBACK(&GtkView::OnButtonPress), signal);
        }
        // Keeps Tab and clicks from giving the focus to something the model would not accept as
        // its holder.
        if (!CanHoldFocus(t) || t.kind == Kind::HScrollBar) gtk_widget_set_can_focus(w, FALSE);
        return w;
    }

    void SyncText(int index) {
        GtkWidget *w = widgets_[index];
        const ControlTemplate &t = host_.ControlAt(index);
        const char *text = host_.TextAt(index);
        switch (t.kind) {
        case Kind::Label:
            gtk_label_set_text_with_mnemonic(GTK_LABEL(w), Mnemonic(text).c_str());
            break;
        case Kind::Button:
        case Kind::CheckBox:
        case Kind::RadioButton:
            // The buttons were created with a mnemonic, so GTK goes on reading the underscore in a
            // new label as one.
            gtk_button_set_label(GTK_BUTTON(w), Mnemonic(text).c_str());
            break;
        case Kind::GroupBox:
            gtk_frame_set_label(GTK_FRAME(w), WithoutMnemonic(text).c_str());
            break;
        case Kind::Edit:
            // Writes only when the text differs, so the cursor stays in place when the model hands
            // back what was just typed.
            if (std::strcmp(gtk_entry_get_text(GTK_ENTRY(w)), text) != 0) gtk_entry_set_text(GTK_ENTRY(w), text);
            break;
        case Kind::ComboBox: {
            GtkEntry *entry = GTK_ENTRY(gtk_bin_get_child(GTK_BIN(w)));
            if (std::strcmp(gtk_entry_get_text(entry), text) != 0) gtk_entry_set_text(entry, text);
            break;
        }
        default:
            break;
        }
    }

    // The radio buttons of index's group: from the one that starts it (or
    // the first radio button in a row) to the last in that row.
    std::pair<int, int> GroupRange(int index) const {
        // Walks both ways from index. With radio buttons at 3 to 6 and group starts at 3 and 5,
        // index 4 gives {3, 4} and index 6 gives {5, 6}. Any other kind of control also ends the
        // row.
        int first = index, last = index;
        while (first > 0 && !(host_.ControlAt(first).style & kGroupStart) &&
               host_.ControlAt(first - 1).kind == Kind::RadioButton)
            --first;
        while (last + 1 < host_.ControlCount() && host_.ControlAt(last + 1).kind == Kind::RadioButton &&
               !(host_.ControlAt(last + 1).style & kGroupStart))
            ++last;
        return {first, last};
    }

    // The key is the group's first index, so every member finds the same hidden button. It is made
    // on first request, during Make() of the first member.
    GtkWidget *GroupOf(int index) {
        int first = GroupRange(index).first;
        auto &none = noneRadios_[first];
        if (!none) {
            // It never gets a parent to own it, so the view takes the reference and releases it in
            // the destructor.
            none = gtk_radio_button_new(nullptr);
            g_object_ref_sink(none);
        }
        return none;
    }

    void SyncRadioGroup(int index) {
        auto [first, last] = GroupRange(index);
        // Starts from the hidden button: if the model has none checked, that one becomes active
        // and all visible buttons look empty. If several are checked, the first one wins.
        GtkWidget *active = GroupOf(index);
        for (int i = first; i <= last; ++i) {
            if (widgets_[i] && host_.CheckAt(i)) {
                active = widgets_[i];
                break;
            }
        }
        // Setting one active is enough, as GTK clears the others of the group.
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(active), TRUE);
    }

    void SyncItems(int index, bool items) {
        GtkWidget *w = widgets_[index];
        const ControlTemplate &t = host_.ControlAt(index);
        int count = host_.ItemCountAt(index);
        if (t.kind == Kind::ListBox) {
            GtkTreeView *tree = GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(w)));
            GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(tree));
            if (items) {
                // Clearing the rows also loses the selection, which is why it is set again below
                // in either case.
                gtk_list_store_clear(store);
                for (int i = 0; i < count; ++i)
                    gtk_list_store_insert_with_values(store, nullptr, -1, 0, host_.ItemTextAt(index, i), -1);
            }
            GtkTreeSelection *selection = gtk_tree_view_get_selection(tree);
            // Starts from nothing, so that rows the model no longer has selected do not stay
            // marked.
            gtk_tree_selection_unselect_all(selection);
            for (int i = 0; i < count; ++i) {
                if (!host_.ItemSelectedAt(index, i)) continue;
                GtkTreePath *path = gtk_tree_path_new_from_indices(i, -1);
                gtk_tree_selection_select_path(selection, path);
                // Scrolls only as far as needed to show the row. With several rows selected the
                // last one has the final say.
                gtk_tree_view_scroll_to_cell(tree, path, nullptr, FALSE, 0, 0);
                gtk_tree_path_free(path);
            }
        } else if (t.kind == Kind::DropList || t.kind == Kind::ComboBox) {
            GtkComboBoxText *combo = GTK_COMBO_BOX_TEXT(w);
            if (items) {
                gtk_combo_box_text_remove_all(combo);
                for (int i = 0; i < count; ++i) gtk_combo_box_text_append_text(combo, host_.ItemTextAt(index, i));
            }
            int selected = -1;
            // A drop-down shows one item, so the first selected one counts; -1 means none.
            for (int i = 0; i < count && selected < 0; ++i)
                if (host_.ItemSelectedAt(index, i)) selected = i;
            // A drop-down list is set to empty when nothing is selected. A combo box is left alone
            // then, because its field may hold typed text that belongs to no item.
            if (t.kind == Kind::DropList || selected >= 0) gtk_combo_box_set_active(GTK_COMBO_BOX(w), selected);
            // Making a row active writes that row into the field, so the model's own text goes in
            // last.
            if (t.kind == Kind::ComboBox) SyncText(index);
        }
    }

    // ---- Signals: what the person did ----

    static gboolean OnKey(GtkWidget *, GdkEventKey *event, gpointer data) {
        auto *self = static_cast<GtkView *>(data);
        switch (event->keyval) {
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            self->host_.UserKey(Key::Enter);
            // TRUE ends the handling: the focused button would otherwise also be pressed by Enter.
            // Other keys return FALSE and go on to GTK, which does typing, Tab and mnemonics.
            return TRUE;
        case GDK_KEY_Escape:
            self->host_.UserKey(Key::Escape);
            return TRUE;
        default:
            return FALSE;
        }
    }

    // Returning FALSE would let GTK destroy the window while the view still uses it.
    static gboolean OnDelete(GtkWidget *, GdkEvent *, gpointer data) {
        static_cast<GtkView *>(data)->host_.UserClose();
        return TRUE;  // the dialog decides whether it closes
    }

    static gboolean OnWindowMotion(GtkWidget *, GdkEventMotion *event, gpointer data) {
        auto *self = static_cast<GtkView *>(data);
        // The index -1 stands for the dialog itself and not one of its controls.
        self->host_.UserMouse(-1, MouseEvent{MouseAction::Move, static_cast<int>(event->x),
                                            static_cast<int>(event->y), Keys(event->state)});
        return FALSE;
    }

    static gboolean OnWindowDrawn(GtkWidget *, cairo_t *, gpointer data) {
        auto *self = static_cast<GtkView *>(data);
        // Reports only the first drawing, and from an idle call: the draw signal comes while the
        // frame is still being made. A further draw before the idle call runs does not queue
        // another.
        if (!self->drawnReported_ && !self->drawnIdle_) {
            self->drawnIdle_ = g_idle_add(
                [](gpointer view) -> gboolean {
                    auto *me = static_cast<GtkView *>(view);
                    // Cleared first, since the source ends with this call and the destructor must
                    // not remove it again. Nothing touches the view after Drawn(), so the host may
                    // react freely.
                    me->drawnIdle_ = 0;
                    me->drawnReported_ = true;
                    gdk_display_sync(gtk_widget_get_display(me->window_));
                    me->host_.Drawn();
                    return G_SOURCE_REMOVE;
                },
                self);
        }
        return FALSE;
    }

    // GDK numbers the middle button 2 and the right one 3. Left button with Shift gives 0x1 | 0x4
    // = 0x5.
    static uint32_t Keys(guint state) {
        return ((state & GDK_BUTTON1_MASK) ? kMouseLeft : 0) | ((state & GDK_BUTTON3_MASK) ? kMouseRight : 0) |
               ((state & GDK_BUTTON2_MASK) ? kMouseMiddle : 0) | ((state & GDK_SHIFT_MASK) ? kMouseShift : 0) |
               ((state & GDK_CONTROL_MASK) ? kMouseControl : 0);
    }

    static void OnClicked(GtkWidget *, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        // gtk_toggle_button_set_active() emits "clicked" too, so without this test every check set
        // by the model would come back as a click.
        if (!s->view->syncing_) s->view->host_.UserClicked(s->index);
    }

    static gboolean OnFocusIn(GtkWidget *, GdkEvent *, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        if (!s->view->syncing_) s->view->host_.UserFocus(s->index);
        return FALSE;
    }

    // Runs before GTK's own handling of the press, and returns FALSE so that this still follows:
    // the dialog hears of the button first, then the focus moves and the click comes.
    static gboolean OnButtonPress(GtkWidget *widget, GdkEventButton *event, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        if (event->button != 1) return FALSE;
        MouseAction action = event->type == GDK_2BUTTON_PRESS ? MouseAction::LeftDoubleClick : MouseAction::LeftDown;
        // Only custom controls get a double click as a mouse event. A list reports its own through
        // OnRowActivated().
        if (action == MouseAction::LeftDoubleClick && s->view->host_.ControlAt(s->index).kind != Kind::Custom)
            return FALSE;
        int x = static_cast<int>(event->x), y = static_cast<int>(event->y);
        (void)widget;
        // GDK's state is that from just before the event, so the button now going down is not in
        // it and is added.
        s->view->host_.UserMouse(s->index, MouseEvent{action, x, y, Keys(event->state) | kMouseLeft});
        return FALSE;
    }

    static gboolean OnCustomMotion(GtkWidget *, GdkEventMotion *event, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        s->view->host_.UserMouse(s->index, MouseEvent{MouseAction::Move, static_cast<int>(event->x),
                                                     static_cast<int>(event->y), Keys(event->state)});
        // TRUE keeps the event from travelling up to the window, where OnWindowMotion() would
        // report the same move again for the dialog.
        return TRUE;
    }

    static gboolean OnCustomRelease(GtkWidget *, GdkEventButton *event, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        if (event->button != 1) return FALSE;
        s->view->host_.UserMouse(s->index, MouseEvent{MouseAction::LeftUp, static_cast<int>(event->x),
                                                     static_cast<int>(event->y), Keys(event->state)});
        return TRUE;
    }

    static gboolean OnCustomDraw(GtkWidget *, cairo_t *cr, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        // The image is kept between draws, so uncovering the window repaints it without asking the
        // dialog. Before a canvas exists nothing is drawn.
        auto found = s->view->canvases_.find(s->index);
        if (found != s->view->canvases_.end()) found->second->Paint(cr);
        return TRUE;
    }

    static void OnEntryChanged(GtkEditable *editable, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        if (!s->view->syncing_) s->view->host_.UserText(s->index, gtk_entry_get_text(GTK_ENTRY(editable)));
    }

    static void OnComboEntryChanged(GtkEditable *editable, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        // Typing "ab" reaches UserText() as "a" and then "ab", as GTK drops the active row once
        // the field is edited. Text written by Sync() stops here.
        if (s->view->syncing_) return;
        // A choice from the list writes the field too; that is a selection.
        if (gtk_combo_box_get_active(GTK_COMBO_BOX(s->view->widgets_[s->index])) >= 0) return;
        s->view->host_.UserText(s->index, gtk_entry_get_text(GTK_ENTRY(editable)));
    }

    static void OnComboChanged(GtkComboBox *combo, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        if (s->view->syncing_) return;
        int active = gtk_combo_box_get_active(combo);
        // -1 means that the field was edited by hand, which the entry's handler reports as text.
        if (active >= 0) s->view->host_.UserSelection(s->index, &active, 1);
    }

    static void OnPopup(GObject *combo, GParamSpec *, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        if (s->view->syncing_) return;
        gboolean shown = FALSE;
        // The notification carries no value, so the property is read to tell opening from closing.
        g_object_get(combo, "popup-shown", &shown, nullptr);
        if (shown)
            s->view->host_.UserDropDown(s->index);
        else
            s->view->host_.UserCloseUp(s->index);
    }

    // Hands over the complete selection each time, not the difference. An empty selection is
    // passed on as a count of 0.
    static void OnTreeSelection(GtkTreeSelection *selection, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        if (s->view->syncing_) return;
        std::vector<int> items;
        GList *rows = gtk_tree_selection_get_selected_rows(selection, nullptr);
        for (GList *row = rows; row; row = row->next) {
            gint depth = 0;
            gint *indices = gtk_tree_path_get_indices_with_depth(static_cast<GtkTreePath *>(row->data), &depth);
            // The list is flat, so the first index of a path is the row number.
            if (depth > 0) items.push_back(indices[0]);
        }
        g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
        s->view->host_.UserSelection(s->index, items.data(), static_cast<int>(items.size()));
    }

    static void OnRowActivated(GtkTreeView *, GtkTreePath *path, GtkTreeViewColumn *, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        gint depth = 0;
        gint *indices = gtk_tree_path_get_indices_with_depth(path, &depth);
        if (depth > 0) s->view->host_.UserActivated(s->index, indices[0]);
    }

    // A scroll bar tells what the person did and where; the dialog moves
    // the thumb. The arrows scroll a line, the bar beside the thumb a
    // page, dragging the thumb tracks it and letting go places it.
    static gboolean OnArrowPress(GtkWidget *arrow, GdkEventButton *event, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        // On a double click GDK sends an extra event besides the two ordinary presses. Ignoring it
        // keeps two clicks at two lines instead of three.
        if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return TRUE;
        GtkWidget *box = s->view->widgets_[s->index];
        bool left = arrow == g_object_get_data(G_OBJECT(box), "zel-left");
        // The press is told before the scrolling it causes. TRUE at the end keeps the arrow from
        // acting as a button of its own.
        s->view->NotifyPress(s->index, arrow, event);
        s->view->host_.UserScroll(s->index, left ? ScrollCode::LineLeft : ScrollCode::LineRight, s->view->Thumb(s->index));
        return TRUE;
    }

    static gboolean OnBarPress(GtkWidget *bar, GdkEventButton *event, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        if (event->button != 1) return TRUE;
        if (event->type != GDK_BUTTON_PRESS) return TRUE;
        s->view->NotifyPress(s->index, bar, event);
        gint start = 0, end = 0;
        // With a slider from 40 to 60, x = 40 and x = 59 start a drag, 39 is a page to the left
        // and 60 a page to the right.
        gtk_range_get_slider_range(GTK_RANGE(bar), &start, &end);
        int x = static_cast<int>(event->x);
        if (x >= start && x < end) {
            s->view->dragging_ = s->index;
            // The drag starts from the model's position, so a press without any movement reports
            // no tracking and is released at that same place.
            s->view->lastThumb_ = s->view->Thumb(s->index);
            return FALSE;  // GTK drags the thumb and reports where
        }
        s->view->host_.UserScroll(s->index, x < start ? ScrollCode::PageLeft : ScrollCode::PageRight,
                                  s->view->Thumb(s->index));
        return TRUE;
    }

    // TRUE on every path stops GTK from moving the thumb. The bar shows a new position only after
    // the dialog has set it and Sync() has copied it.
    static gboolean OnChangeValue(GtkRange *, GtkScrollType, gdouble value, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        // Changes that do not come from dragging this control's thumb are dropped.
        if (s->view->dragging_ != s->index) return TRUE;
        int position = static_cast<int>(value + 0.5);
        // The mouse moves in finer steps than the range has: 41.6 and 42.3 both give 42, which is
        // reported once.
        if (position == s->view->lastThumb_) return TRUE;
        s->view->lastThumb_ = position;
        s->view->host_.UserScroll(s->index, ScrollCode::ThumbTrack, position);
        return TRUE;
    }

    static gboolean OnScrollRelease(GtkWidget *, GdkEventButton *event, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        if (event->button != 1) return FALSE;
        GtkView *view = s->view;
        if (view->dragging_ == s->index) {
            // Reset before the host is told, so that whatever the host does in answer no longer
            // counts as dragging.
            view->dragging_ = -1;
            view->host_.UserScroll(s->index, ScrollCode::ThumbPosition, view->lastThumb_);
        }
        // Follows every release, after a drag as well as after an arrow or page click. The
        // position is read anew, because the dialog may have moved the thumb in the call before.
        view->host_.UserScroll(s->index, ScrollCode::EndScroll, view->Thumb(s->index));
        return FALSE;
    }

    static gboolean OnWheel(GtkWidget *, GdkEventScroll *event, gpointer data) {
        auto *s = static_cast<Signal *>(data);
        double dx = 0, dy = 0;
        bool back;
        switch (event->direction) {
        case GDK_SCROLL_UP:
        case GDK_SCROLL_LEFT:
            back = true;
            break;
        case GDK_SCROLL_DOWN:
        case GDK_SCROLL_RIGHT:
            back = false;
            break;
        default:
            // Touchpads and some wheels send fractions instead of a direction. Both axes are
            // added: dx = 0 and dy = -0.5 scroll left, a positive sum right, and no movement at
            // all is ignored.
            gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent *>(event), &dx, &dy);
            if (dx == 0 && dy == 0) return TRUE;
            back = dx + dy < 0;
            break;
        }
        s->view->host_.UserScroll(s->index, back ? ScrollCode::LineLeft : ScrollCode::LineRight, s->view->Thumb(s->index));
        return TRUE;
    }

    // A button going down on a part of a control, told to the dialog in
    // the control's coordinates.
    void NotifyPress(int index, GtkWidget *part, GdkEventButton *event) {
        int x = static_cast<int>(event->x), y = static_cast<int>(event->y);
        // The event counts from the arrow or bar that was hit. A press 5 pixels into a bar that
        // begins at 16 is reported as x = 21.
        gtk_widget_translate_coordinates(part, widgets_[index], x, y, &x, &y);
        host_.UserMouse(index, MouseEvent{MouseAction::LeftDown, x, y, Keys(event->state) | kMouseLeft});
    }

    // The position the model holds, which can differ from what GTK would show during a drag.
    int Thumb(int index) const {
        int minimum, maximum, position;
        host_.ScrollAt(index, &minimum, &maximum, &position);
        return position;
    }

    static gboolean OnTimer(gpointer data) {
        auto *s = static_cast<Signal *>(data);
        s->view->host_.UserTimer(s->index);
        // Repeats until StopTimer() removes the source. Nothing reads the Signal after the host's
        // call, in which the timer may have been stopped.
        return G_SOURCE_CONTINUE;
    }

    // Not owned, and used by nearly every handler, so the host has to outlive the view.
    ViewHost &host_;
    GtkView *owner_;
    uint64_t foreign_;
    GtkWidget *window_ = nullptr;
    GtkWidget *fixed_ = nullptr;
    // Not owned: the container holds the widgets. An entry is null until Build() has made its
    // widget.
    std::vector<GtkWidget *> widgets_;
    std::vector<std::unique_ptr<Signal>> signals_;
    std::map<int, std::unique_ptr<CairoCanvas>> canvases_;
    // GLib source numbers by the dialog's timer number; an entry exists exactly while its source
    // is installed.
    std::map<int, guint> timers_;
    std::map<int, GtkWidget *> noneRadios_;  // per radio group, by its first index
    // Null in a view that never ran modally.
    GMainLoop *loop_ = nullptr;
    // Above zero while widgets are being changed from the model.
    int syncing_ = 0;
    // The waiting idle call, 0 when there is none.
    guint drawnIdle_ = 0;
    bool drawnReported_ = false;
    // The scroll bar whose thumb is held, or -1. OnBarPress() sets it and OnScrollRelease() clears
    // it.
    int dragging_ = -1;
    // The last position of the current drag; it has meaning only while dragging_ names a control.
    int lastThumb_ = 0;
};

// Holds no state, so one object serves all views.
class GtkBackend final : public Backend {
public:
    const char *Name() const override { return "gtk"; }
    // An owner has to be a view of this same backend, since the cast does not check it. Exceptions
    // stop here and become null, so none crosses the plug-in's border.
    View *CreateView(ViewHost &host, View *owner, uint64_t foreignParent) override {
        try {
            return new GtkView(host, static_cast<GtkView *>(owner), foreignParent);
        } catch (...) {
            return nullptr;
        }
    }
};

// Cuts the text to fit and always ends it: a buffer of 256 takes at most 255 bytes of text. A null
// buffer or a size of 0 is accepted and gets nothing.
void CopyReason(char *reason, size_t size, const std::string &text) {
    if (!reason || size == 0) return;
    size_t n = std::min(size - 1, text.size());
    std::memcpy(reason, text.data(), n);
    reason[n] = '\0';
}

}  // namespace
}  // namespace zel::ui

// The plug-in's one door, found by name, hence the C linkage and the visibility. Null means
// refused, with the cause in `reason`; otherwise each call gives the same object, which the caller
// does not own.
extern "C" __attribute__((visibility("default"))) zel::ui::Backend *ZelUiPluginBackend(uint32_t abiVersion,
                                                                                      char *reason, size_t size) {
    using namespace zel::ui;
    // Checked before anything else: with another layout of Backend or View even the first virtual
    // call would go wrong.
    if (abiVersion != kViewAbiVersion) {
        CopyReason(reason, size, "the GTK dialogs plug-in belongs to another build of the library");
        return nullptr;
    }
    static bool initialized = false;
    // Set only after success, so a call that found no display tries again next time, while the
    // style sheet is added to the screen just once.
    if (!initialized) {
        if (!gtk_init_check(nullptr, nullptr)) {
            const char *display = gdk_get_display_arg_name();
            CopyReason(reason, size,
                       std::string("cannot open the display ") + (display ? display : g_getenv("DISPLAY") ? g_getenv("DISPLAY") : ""));
            return nullptr;
        }
        GtkCssProvider *css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        // The screen keeps its own reference to the style provider.
        g_object_unref(css);
        initialized = true;
    }
    static GtkBackend backend;
    return &backend;
}
