# The Generator's main window: the File menu; the parameter panel .par, the
# status line .appvars and the scrollbar .scroll, packed once a plan is
# opened; and the prompt for file names.

wm title . "Tessary Generator: no user plan"
wm geometry . 600x370

frame .mbar -relief raised -borderwidth 2
pack .mbar -side top -fill x
menubutton .mbar.file -text File -underline 0 -menu .mbar.file.menu
pack .mbar.file -side left
menu .mbar.file.menu -tearoff 0
.mbar.file.menu add command -label "Open..." -command OpenPlan
.mbar.file.menu add separator
.mbar.file.menu add command -label "Save Plan" -command SavePlan
.mbar.file.menu add command -label "Save Plan As..." -command SaveAsPlan
.mbar.file.menu add separator
.mbar.file.menu add command -label "Save Run" -command SaveRun
.mbar.file.menu add command -label "Save Run As..." -command SaveAsRun
.mbar.file.menu add separator
.mbar.file.menu add command -label "Dispatcher" -command Dispatcher
.mbar.file.menu add command -label "Exit" -command GeneratorExit

frame .par -width 10c -height 5c
label .appvars -padx 3m -pady 1m -textvariable _var_appvars -justify left -anchor w
scrollbar .scroll -command "ScrollParameters yview "
bind .scroll <FocusIn> FocusScrollBar

focus .mbar
set filename ""

# Asks for a file name in a window of its own and waits for it. The name
# typed and confirmed with Return, or the empty text when the window was
# closed without it: a prompt that was not answered gives no name.
proc GetFileName {title prompt} {
    global filename name
    set filename ""
    toplevel .fileopen -class $title
    wm title .fileopen $title
    label .fileopen.label -text $prompt
    entry .fileopen.entry -width 30 -relief sunken -borderwidth 2 -textvariable name
    pack .fileopen.label .fileopen.entry -side left -padx 1m -pady 2m
    bind .fileopen.entry <Return> {
        set filename $name
        set name ""
        destroy .fileopen
    }
    focus .fileopen.entry
    tkwait window .fileopen
    focus .mbar
    return $filename
}
