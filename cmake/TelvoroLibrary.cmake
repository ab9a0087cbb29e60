# telvoro_library(NAME DIR [SUBDIRS dir...] [EXCLUDE file...] LINKS target...)
#
# Makes the static library telvoro_NAME of src/DIR/*.cpp and of the .cpp files
# of DIR's SUBDIRS (but the files named after EXCLUDE), linking the LINKS
# targets, and nothing else, publicly.
#
# Its headers are seen as "DIR/x.h" through a folder of links made for this
# library alone, build/include/NAME, which goes to the library and to whoever
# links it. So a library sees its own headers and those of the libraries it
# links, directly or through them; a header of any other library, a window's
# among them, is not found, and the wrong include fails to compile.
function(telvoro_library name dir)
    cmake_parse_arguments(ARG "" "" "SUBDIRS;EXCLUDE;LINKS" ${ARGN})
    set(target telvoro_${name})
    set(root ${CMAKE_BINARY_DIR}/include/${name})
    file(REMOVE_RECURSE ${root})
    set(sources)
    set(headers)
    foreach(part "" ${ARG_SUBDIRS})
        set(path ${dir}/${part})
        string(REGEX REPLACE "/$" "" path ${path})
        set(folder ${CMAKE_SOURCE_DIR}/src/${path})
        file(GLOB part_sources CONFIGURE_DEPENDS ${folder}/*.cpp)
        file(GLOB part_headers CONFIGURE_DEPENDS ${folder}/*.h)
        foreach(excluded ${ARG_EXCLUDE})
            list(REMOVE_ITEM part_sources ${folder}/${excluded})
            list(REMOVE_ITEM part_headers ${folder}/${excluded})
        endforeach()
        file(MAKE_DIRECTORY ${root}/${path})
        foreach(header ${part_headers})
            get_filename_component(file ${header} NAME)
            file(CREATE_LINK ${header} ${root}/${path}/${file} SYMBOLIC)
        endforeach()
        list(APPEND sources ${part_sources})
        list(APPEND headers ${part_headers})
    endforeach()

    add_library(${target} STATIC ${sources} ${headers})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC telvoro_build ${ARG_LINKS})
endfunction()
