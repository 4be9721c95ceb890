# The Dispatcher's main window: the File menu; the job canvas .job, the two
# status lines .jobvars and .servervars and the scrollbars, packed once a
# run is opened (OpenRun); and the four cell images. The prompt for file
# names is gui's (GetFileName).

wm title . "Tessary Dispatcher: no user plan"
wm geometry . 600x370
# Closing the window is File, Exit: a run under way is stopped first.
wm protocol . WM_DELETE_WINDOW DispatcherExit

frame .mbar -relief raised -borderwidth 2
pack .mbar -side top -fill x
menubutton .mbar.file -text File -underline 0 -menu .mbar.file.menu
pack .mbar.file -side left
menu .mbar.file.menu -tearoff 0
.mbar.file.menu add command -label "Open..." -command OpenRun
.mbar.file.menu add command -label "Start" -command StartRun
.mbar.file.menu add separator
.mbar.file.menu add command -label "Exit" -command DispatcherExit

canvas .job -xscrollincrement 24 -yscrollincrement 24

# The wheel over the canvas moves the view a cell, sideways with Shift. Page
# Up and Page Down move it a page, Home and End to the first and the last
# row, wherever the focus is in the window (a scrollbar with the focus does
# so itself).
bind .job <Button-4> {ScrollJobs yview scroll -1 units}
bind .job <Button-5> {ScrollJobs yview scroll 1 units}
bind .job <Shift-Button-4> {ScrollJobs xview scroll -1 units}
bind .job <Shift-Button-5> {ScrollJobs xview scroll 1 units}
bind .job <MouseWheel> {ScrollJobs yview scroll [expr {%D > 0 ? -1 : 1}] units}
bind .job <Shift-MouseWheel> {ScrollJobs xview scroll [expr {%D > 0 ? -1 : 1}] units}
foreach {key command} {
    Prior {scroll -1 pages} Next {scroll 1 pages} Home {moveto 0} End {moveto 1}
} {
    bind . <$key> "if {\[winfo class %W\] ne {Scrollbar}} {ScrollJobs yview $command}"
}
unset key command

# The cells' images: 24 x 24 pixel bitmaps drawn in rows and columns 2 to
# 21 where pixel, an expression in x and y, holds. A waiting job is a
# checkerboard, a running one a solid square, a job done the square's
# outline, and a failed one the outline crossed by two diagonals.
proc CellImage {name pixel} {
    set bytes {}
    for {set y 0} {$y < 24} {incr y} {
        for {set column 0} {$column < 24} {incr column 8} {
            set byte 0
            for {set bit 0} {$bit < 8} {incr bit} {
                set x [expr {$column + $bit}]
                if {$x >= 2 && $x <= 21 && $y >= 2 && $y <= 21 && [expr $pixel]} {
                    set byte [expr {$byte | 1 << $bit}]
                }
            }
            lappend bytes [format 0x%02x $byte]
        }
    }
    image create bitmap $name -data "#define cell_width 24
#define cell_height 24
static unsigned char cell_bits\[\] = {
[join $bytes {, }]};"
}
set outline {$x <= 3 || $x >= 20 || $y <= 3 || $y >= 20}
CellImage wait {($x + $y) % 2 == 0}
CellImage exec 1
CellImage done $outline
CellImage fail "$outline || \$x - \$y in {0 1} || \$x + \$y in {22 23}"
rename CellImage {}
unset outline

label .jobvars -relief ridge -borderwidth 3 -padx 1m -pady 1m -textvariable var_jobvars -justify left -anchor w
label .servervars -relief ridge -borderwidth 3 -padx 1m -pady 1m -textvariable var_servervars -justify left -anchor w
scrollbar .xscroll -orient horizontal -command "ScrollJobs xview "
scrollbar .yscroll -command "ScrollJobs yview "

focus .mbar
# Without a run only the menu bar shows: it is the least the window keeps.
::tessary::FitMinSize .
