# norv_import_platform_manager(LIBRARY INCLUDE_DIR ERROR_VAR): makes the
# imported target norv::pelmbaseutil for the platform's own trace manager
# library, with its header folder (may be empty) for the kit's users. When the
# library or the folder is missing it makes nothing and says why in ERROR_VAR,
# which is empty otherwise. Used by the build and by the installed package.
function(norv_import_platform_manager library include_dir error_var)
    foreach(path IN ITEMS "${library}" "${include_dir}")
        if(path AND NOT IS_ABSOLUTE "${path}")
            set(${error_var} "the platform's pelmbaseutil paths must be absolute: \"${path}\"" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    if(NOT EXISTS "${library}" OR IS_DIRECTORY "${library}")
        set(${error_var} "the platform's pelmbaseutil library was not found: \"${library}\"" PARENT_SCOPE)
        return()
    endif()
    if(include_dir AND NOT IS_DIRECTORY "${include_dir}")
        set(${error_var} "the platform's pelmbaseutil header folder was not found: \"${include_dir}\"" PARENT_SCOPE)
        return()
    endif()
    add_library(norv::pelmbaseutil SHARED IMPORTED)
    set_target_properties(norv::pelmbaseutil PROPERTIES IMPORTED_LOCATION "${library}")
    if(include_dir)
        set_target_properties(norv::pelmbaseutil PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${include_dir}")
    endif()
    set(${error_var} "" PARENT_SCOPE)
endfunction()
