# The Preparator's main window: title, size, and the menu bar. The plan
# text below it is made by the program (DisplayPlan).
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

set filename ""

# A modal prompt for a file name: the name typed and confirmed with Return,
# or "" when the prompt is closed without one (never an earlier name).
proc GetFileName {title prompt} {
    global filename name
    set filename ""
    set name ""
    set previous [focus]
    toplevel .fileopen -class $title
    wm title .fileopen $title
    label .fileopen.label -text $prompt
    entry .fileopen.entry -width 30 -relief sunken -bd 2 -textvariable name
    pack .fileopen.label .fileopen.entry -side left -padx 1m -pady 2m
    bind .fileopen.entry <Return> {
        set filename $name
        set name ""
        destroy .fileopen
    }
    focus .fileopen.entry
    tkwait window .fileopen
    if {$previous ne "" && [winfo exists $previous]} {
        focus $previous
    }
    return $filename
}
