# The Preparator's main window: title, size, and the menu bar. The plan
# text below it is made by the program (DisplayPlan), the prompt for file
# names is gui's (GetFileName).
wm title . "Tessary Preparator: no user plan"
wm geometry . 600x370

frame .mbar -relief raised -bd 2
menubutton .mbar.file -text File -underline 0 -menu .mbar.file.menu
menubutton .mbar.view -text View -underline 0 -menu .mbar.view.menu
menu .mbar.file.menu -tearoff 0
.mbar.file.menu add command -label New -command NewPlan
.mbar.file.menu add command -label Open... -command OpenPlan
.mbar.file.menu add command -label Save -command SavePlan
.mbar.file.menu add command -label "Save As..." -command SaveAsPlan
.mbar.file.menu add separator
.mbar.file.menu add command -label Generator -command Generator
.mbar.file.menu add command -label Exit -command PreparatorExit
menu .mbar.view.menu -tearoff 0
.mbar.view.menu add command -label Parameters -command Parameters
.mbar.view.menu add command -label Tasks -command Overlay
pack .mbar.file .mbar.view -side left
pack .mbar -side top -fill x
focus .mbar

# Closing the window is Exit, which asks before unsaved text is lost.
wm protocol . WM_DELETE_WINDOW PreparatorExit

# The least the main window keeps once the plan text shows: the menu bar
# whole, and beside the scrollbar three lines of twenty characters.
proc FitPlanWindow {} {
    update idletasks
    set font [.plan.text cget -font]
    set inset 0
    foreach option {-borderwidth -highlightthickness} {
        incr inset [expr {2 * ([.plan.text cget $option] + [.plan cget $option])}]
    }
    set width [expr {[font measure $font [string repeat 0 20]] + $inset + [winfo reqwidth .plan.scroll]}]
    set height [expr {3 * [font metrics $font -linespace] + $inset}]
    wm minsize . [expr {max([winfo reqwidth .mbar], $width)}] \
        [expr {[winfo reqheight .mbar] + max($height, [winfo reqheight .plan.scroll])}]
}
