# Carried resources: a generated assembly file pulls each container into the executable with
# .incbin, and a generated table names it. Every executable links exactly one resource table.

# vrlpano_resource_table(<target> [ENTRIES <type> <name> <file>...] [DEPENDS <targets>...])
# Creates an object library <target> holding the table. Without entries the table is empty.
function(vrlpano_resource_table target)
    cmake_parse_arguments(ARG "" "" "ENTRIES;DEPENDS" ${ARGN})
    set(asm "${CMAKE_CURRENT_BINARY_DIR}/${target}.S")
    set(asm_text "")
    set(table_text "#include \"platform/ModuleResources.h\"\n\n")
    set(entries "")
    set(files "")
    set(index 0)
    set(rest ${ARG_ENTRIES})
    list(LENGTH rest n)
    while(n GREATER_EQUAL 3)
        list(GET rest 0 E_TYPE)
        list(GET rest 1 E_NAME)
        list(GET rest 2 E_FILE)
        list(REMOVE_AT rest 0 1 2)
        list(LENGTH rest n)
        string(APPEND asm_text
            "    .section .rodata.vrlpano_res_${index},\"a\"\n"
            "    .balign 16\n"
            "    .global vrlpano_res_${index}_begin\n"
            "vrlpano_res_${index}_begin:\n"
            "    .incbin \"${E_FILE}\"\n"
            "    .global vrlpano_res_${index}_end\n"
            "vrlpano_res_${index}_end:\n")
        string(APPEND table_text
            "extern \"C\" const std::uint8_t vrlpano_res_${index}_begin[];\n"
            "extern \"C\" const std::uint8_t vrlpano_res_${index}_end[];\n")
        string(APPEND entries
            "    {\"${E_TYPE}\", \"${E_NAME}\", vrlpano_res_${index}_begin,\n"
            "     static_cast<std::size_t>(vrlpano_res_${index}_end - vrlpano_res_${index}_begin)},\n")
        list(APPEND files "${E_FILE}")
        math(EXPR index "${index} + 1")
    endwhile()
    string(APPEND asm_text "    .section .note.GNU-stack,\"\",@progbits\n")
    if(index EQUAL 0)
        string(APPEND table_text
            "\nextern \"C\" const platform::CompiledResource vrlpano_compiled_resources[] = {{nullptr, nullptr, nullptr, 0}};\n"
            "extern \"C\" const std::size_t vrlpano_compiled_resource_count = 0;\n")
    else()
        string(APPEND table_text
            "\nextern \"C\" const platform::CompiledResource vrlpano_compiled_resources[] = {\n${entries}};\n"
            "extern \"C\" const std::size_t vrlpano_compiled_resource_count = ${index};\n")
    endif()
    file(GENERATE OUTPUT "${asm}" CONTENT "${asm_text}")
    file(GENERATE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp" CONTENT "${table_text}")
    add_library(${target} OBJECT "${asm}" "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    # The assembler must re-run when a carried file changes.
    set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${files}")
    if(ARG_DEPENDS)
        add_dependencies(${target} ${ARG_DEPENDS})
    endif()
endfunction()
