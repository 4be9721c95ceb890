# What every window of the windowed programs keeps, evaluated before the
# program's own window script: a minimum size at which all its controls
# show.
#
# ::tessary::FitMinSize W makes the size W's contents ask for now its
# minimum; a program calls it again whenever it rebuilds what W holds. Every
# toplevel but the main window takes that size as its minimum when it is
# first shown (a larger minimum that its program set stays); each program
# gives its main window its own, since that holds a part that scrolls.
namespace eval ::tessary {}

proc ::tessary::FitMinSize {w} {
    update idletasks
    if {[winfo exists $w]} {
        wm minsize $w [winfo reqwidth $w] [winfo reqheight $w]
    }
}

proc ::tessary::MinSizeShown {w} {
    if {$w eq "." || $w ne [winfo toplevel $w] || [winfo class $w] eq "Menu"} return
    lassign [wm minsize $w] width height
    wm minsize $w [expr {max($width, [winfo reqwidth $w])}] [expr {max($height, [winfo reqheight $w])}]
}

bind all <Map> {::tessary::MinSizeShown %W}
