# The Generator's main window: the File menu; and the parameter panel .par,
# the status line .appvars and the scrollbar .scroll, packed once a plan is
# opened. The prompt for file names is gui's (GetFileName).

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

# The wheel anywhere over the panel moves it a parameter (the scrollbar does
# so itself). Page Up and Page Down move a page, Home and End to the first
# and the last parameter, wherever the focus is in the window; in an entry,
# where Home and End move the cursor, Control-Home and Control-End do.
bind . <Button-4> {if {[string match .par* %W]} {ScrollParameters yview scroll -1 units}}
bind . <Button-5> {if {[string match .par* %W]} {ScrollParameters yview scroll 1 units}}
bind . <MouseWheel> {if {[string match .par* %W]} {ScrollParameters yview scroll [expr {%D > 0 ? -1 : 1}] units}}
foreach {key command skipped} {
    Prior {scroll -1 pages} {Scrollbar} Next {scroll 1 pages} {Scrollbar}
    Home {moveto 0} {Scrollbar Entry} End {moveto 1} {Scrollbar Entry}
    Control-Home {moveto 0} {Scrollbar} Control-End {moveto 1} {Scrollbar}
} {
    bind . <$key> "if {\[winfo class %W\] ni {$skipped}} {ScrollParameters yview $command}"
}
unset key command skipped

focus .mbar
# Without a plan only the menu bar shows: it is the least the window keeps.
::tessary::FitMinSize .
