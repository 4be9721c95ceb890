# The launcher's window: one row of buttons that start the three programs,
# and Exit.
wm title . "Tessary (TM) 0.9"
frame .mbar -relief raised -borderwidth 2
button .mbar.preparator -text Preparator -command Preparator
button .mbar.generator -text Generator -command Generator
button .mbar.dispatcher -text Dispatcher -command Dispatcher
button .mbar.exit -text Exit -command Exit
pack .mbar.preparator .mbar.generator .mbar.dispatcher .mbar.exit -side left -fill both -expand 1
pack .mbar -side top -fill both -expand 1
# No button is ever cut off.
::tessary::FitMinSize .

proc Exit {} {
    exit 0
}
