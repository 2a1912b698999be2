# norv_target_export_map(TARGET MAP): links the shared library TARGET with the
# linker version script MAP, which names what it exports; everything else is
# kept inside the library.
function(norv_target_export_map target map)
    target_link_options(${target} PRIVATE LINKER:--version-script=${map})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
