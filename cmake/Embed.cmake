# ostrel_embed_text(TARGET_SOURCE INPUT HEADER NAMESPACE NAME COMMENT): the rule that writes
# TARGET_SOURCE, a C++ source defining NAMESPACE::NAME over the bytes of INPUT (EmbedText.cmake),
# again whenever INPUT or the script changes.
set(OSTREL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedText.cmake)
function(ostrel_embed_text output input header namespace name comment)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DHEADER=${header}
            -DNAMESPACE=${namespace} -DNAME=${name} -P ${OSTREL_EMBED_SCRIPT}
    DEPENDS ${input} ${OSTREL_EMBED_SCRIPT}
    COMMENT "${comment}"
    VERBATIM)
endfunction()
