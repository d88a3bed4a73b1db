# Every folder under src/ belongs to one library: screens, dialogs and the design system go to
# kavrel_ui; everything else goes to kavrel_core, which cannot see Qt Widgets.
function(kavrel_is_ui_path path out)
    if(path MATCHES "^(app|design)/" OR path MATCHES "/ui/")
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()
