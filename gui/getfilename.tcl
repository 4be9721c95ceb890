# The file-name prompt of the Generator, the Dispatcher and the Preparator,
# evaluated after the program's own window script.
#
# GetFileName TITLE PROMPT ?BACK? asks for a file name in the window
# .fileopen (TITLE its class and title, PROMPT beside an entry 30 characters
# wide whose text variable is the global name) and waits until it is gone.
# The result, left in the global filename too, is the name typed and
# confirmed with Return, or "" when the window was closed without it: a
# prompt that was not answered never gives an earlier name, and its entry
# starts empty. The focus then goes to the window BACK, or without it back
# to the window that had the focus, when that window still exists. A second
# prompt while one is open fails (.fileopen exists) and leaves the first one
# as it is.
set filename ""

proc GetFileName {title prompt {back ""}} {
    global filename name
    if {$back eq ""} {
        set back [focus]
    }
    toplevel .fileopen -class $title
    set filename ""
    set name ""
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
    if {$back ne "" && [winfo exists $back]} {
        focus $back
    }
    return $filename
}
