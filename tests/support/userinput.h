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
// there and leaves it; UserClickAt does so at a point of the window.
// UserWheel turns the wheel one notch over a window, "down" or "up" (the
// press and release of button 5 or 4 that X delivers for it); UserDrag
// presses button 1 at one point of a window, moves to another and releases
// it there. None of these moves the keyboard focus but the bindings the
// events reach.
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
    UserClickAt $w 4 4
}
proc UserClickAt {w x y} {
    update
    # A click gives its window's toplevel the keyboard, as a window manager
    # does, and the focus goes back to the widget that last had it there.
    focus -force [focus -lastfor $w]
    foreach event {<Enter> <ButtonPress-1> <ButtonRelease-1> <Leave>} {
        if {[winfo exists $w]} {event generate $w $event -x $x -y $y}
    }
    update
}
proc UserWheel {w direction} {
    update
    set button [expr {$direction eq "down" ? 5 : 4}]
    foreach event [list <Enter> <ButtonPress-$button> <ButtonRelease-$button> <Leave>] {
        if {[winfo exists $w]} {event generate $w $event -x 4 -y 4}
    }
    update
}
proc UserDrag {w x y toX toY} {
    update
    event generate $w <Enter> -x $x -y $y
    event generate $w <ButtonPress-1> -x $x -y $y
    event generate $w <B1-Motion> -x $toX -y $toY -state 0x100
    event generate $w <ButtonRelease-1> -x $toX -y $toY -state 0x100
    event generate $w <Leave> -x $toX -y $toY
    update
}
)tcl";

}  // namespace testsupport
