# The verdict on the program's QML: runs the module's lint target (qmllint with the levels of qml/.qmllint.ini) and
# fails when the tool reports a fault, and also when it stops checking a function or binding before its end.
#
# Qt 6.4's qmllint follows a function or binding instruction by instruction and gives up at the first one it
# cannot type: whatever follows on later lines is then not checked, so an unknown name there passes. The tool
# reports each such stop as a finding of its "compiler" kind, which .qmllint.ini sets to "info" so that they are
# printed. A stop the code cannot avoid is named on its line by "// qmllint disable compiler", with the reason on
# the line above; every stop not named fails here.
#
# Two findings of that kind come after the whole function or binding was checked and stop nothing:
# - "Member ... can be shadowed": the tool checked every name, then declines to turn the code into C++ because a
#   derived type could redeclare a member read through a property;
# - "Functions without type annotations won't be compiled": the function is checked, its untyped arguments as
#   values of any type (a use of one the tool cannot type is a stop of its own, reported as such).
# A try block is reported twice: once without a line ("generate_SetUnwindHandler"), and as the stop on its line.
# The other "info" findings are advice (unused imports, ids in deferred properties, multi-line strings).
#
#   cmake -DBUILD_DIR=<build dir> -DLINT_TARGET=<target> -P qmllint-verdict.cmake

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${LINT_TARGET}
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
message("${output}")
# A finding is one line; a semicolon in one would split it as a CMake list.
string(REPLACE ";" "," output "${output}")
if(NOT result EQUAL 0)
    message(FATAL_ERROR "qmllint reports faults (above)")
endif()

# A finding starts a line; the source line the tool prints under it may hold "Info: " too (indexingInfo: ...).
string(REGEX MATCHALL "\nInfo: [^\n]*" findings "\n${output}")
set(stops)
foreach(finding IN LISTS findings)
    string(STRIP "${finding}" finding)
    if(finding MATCHES "can be shadowed$"
       OR finding MATCHES "Functions without type annotations won't be compiled$"
       OR finding MATCHES "\\.qml: Instruction \"generate_SetUnwindHandler\" not implemented$"
       OR finding MATCHES ": Unused import at "
       OR finding MATCHES ": Cannot defer property assignment to "
       OR finding MATCHES ": String contains unescaped line terminator")
        continue()
    endif()
    list(APPEND stops "${finding}")
endforeach()
if(stops)
    list(JOIN stops "\n" text)
    message(FATAL_ERROR "qmllint stops checking these functions or bindings early, unnamed on their lines:\n${text}")
endif()
