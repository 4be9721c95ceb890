// A user's keys and clicks in a Tk application on the test's X server. The
// procedures of USER_INPUT, once sent into the application, turn them into
// the events the keyboard and the mouse deliver, so that the widgets' own
// bindings (class, "all", the program's) act on them as on a person's:
//
//   x.Send("tk", testsupport::USER_INPUT);
//   x.Send("tk", "UserClick .dialog.entry; UserKeys {a b Tab space}");
//   x.Send("tk", "UserClick .dialog.apply");
//
// UserKeys presses and releases each key (a keysym) in the window that has
// the keyboard focus when the key comes: a binding that moves the focus
// sends the next key elsewhere. UserClick gives the window's toplevel the
// keyboard, moves the pointer into the window, presses and releases button 1
// there and leaves it.
#pragma once

namespace testsupport {

inline constexpr char USER_INPUT[] = R"tcl(
proc UserKeys {keys} {
    foreach key $keys {
        update
        set w [focus]
        if {$w eq ""} {error "no window has the keyboard focus for the key $key"}
        event generate $w <KeyPress> -keysym $key
        if {[winfo exists $w]} {event generate $w <KeyRelease> -keysym $key}
    }
    update
}
proc UserClick {w} {
    update
    # A click gives its window's toplevel the keyboard, as a window manager
    # does, and the focus goes back to the widget that last had it there.
    focus -force [focus -lastfor $w]
    foreach event {<Enter> <ButtonPress-1> <ButtonRelease-1> <Leave>} {
        if {[winfo exists $w]} {event generate $w $event -x 4 -y 4}
    }
    update
}
)tcl";

}  // namespace testsupport
