# The bundle is built from a checked copy of the framework's VST3 wrapper unit, made here from the
# installed framework's own source with a few of its lines mended, in place of the original.
# Configuring fails when the installed source no longer has a line mended here, so a framework update
# cannot drop a mend unnoticed. The mends:
#
# - A host may ask getMidiControllerAssignment for any channel and controller number; the wrapper
#   indexes its table of 16 channels x 130 controllers with them unchecked (controller 130 and beyond
#   are program change, poly pressure and more in the SDK).
# - Nothing in process allocates. The wrapper copied each input bus's channel mapping (it holds a
#   std::vector) for every block, and converted MIDI events through a juce::MidiMessage each, which
#   allocates for a system-exclusive message longer than eight bytes. The mapping is taken by
#   reference in a checked copy of the shared VST3 header (only the wrapper instantiates that class),
#   and the events go through core/Vst3MidiEvents.h, under names of its own: the bundle also holds the
#   framework's hosting code, whose conversion keeps its names and its allocations.
# - The plug-in's own message thread on Linux polled its queue and slept a millisecond between polls,
#   a thousand wake-ups a second with nothing to do. A checked copy of its header makes it sleep
#   until a message, a timer's callback or an X event is due (core/MessageThreadWait.h), and wakes
#   it to stop.
# - The controller's copy of each parameter's value started at the parameter's default, and a host
#   that reads the values without first handing the controller the component's state (most do)
#   showed a fresh instance's defaults rather than the values of the preset it plays: a copy starts
#   at the parameter's current value.

set(_hollowtap_vst3_client juce_audio_plugin_client_VST3)

if(NOT TARGET ${_hollowtap_vst3_client})
    message(FATAL_ERROR "CheckedVst3Wrapper: the framework defines no ${_hollowtap_vst3_client} target")
endif()

get_target_property(_hollowtap_client_sources ${_hollowtap_vst3_client} INTERFACE_SOURCES)
set(_hollowtap_original_unit "")

foreach(_source IN LISTS _hollowtap_client_sources)
    if(_source MATCHES "/juce_audio_plugin_client_VST3\\.cpp$")
        set(_hollowtap_original_unit "${_source}")
    endif()
endforeach()

if(_hollowtap_original_unit STREQUAL "")
    message(FATAL_ERROR "CheckedVst3Wrapper: no VST3 wrapper unit among ${_hollowtap_client_sources}")
endif()

get_filename_component(_hollowtap_client_dir "${_hollowtap_original_unit}" DIRECTORY)
set(_hollowtap_wrapper_source "${_hollowtap_client_dir}/VST3/juce_VST3_Wrapper.cpp")
get_filename_component(_hollowtap_modules_dir "${_hollowtap_client_dir}" DIRECTORY)
set(_hollowtap_common_source "${_hollowtap_modules_dir}/juce_audio_processors/format_types/juce_VST3Common.h")
set(_hollowtap_checked_dir "${CMAKE_BINARY_DIR}/checked-vst3-wrapper")
file(READ "${_hollowtap_wrapper_source}" _hollowtap_wrapper)
file(READ "${_hollowtap_common_source}" _hollowtap_common)
set(_hollowtap_thread_source "${_hollowtap_client_dir}/utility/juce_LinuxMessageThread.h")
file(READ "${_hollowtap_thread_source}" _hollowtap_thread)

# The framework's files mix line endings; the copies end their lines as the mends below do.
foreach(_text IN ITEMS _hollowtap_wrapper _hollowtap_common _hollowtap_thread)
    string(REPLACE "\r\n" "\n" ${_text} "${${_text}}")
endforeach()

# Replaces every occurrence of old in the variable named text, failing when there is none.
function(hollowtap_mend text old new what)
    string(FIND "${${text}}" "${old}" _at)

    if(_at EQUAL -1)
        message(FATAL_ERROR "CheckedVst3Wrapper: the installed framework no longer has ${what}")
    endif()

    string(REPLACE "${old}" "${new}" _mended "${${text}}")
    set(${text} "${_mended}" PARENT_SCOPE)
endfunction()

# Writes content to file unless it already holds it, so that an unchanged copy rebuilds nothing.
function(hollowtap_write_if_changed file content)
    set(_previous "")

    if(EXISTS "${file}")
        file(READ "${file}" _previous)
    endif()

    if(NOT _previous STREQUAL content)
        file(WRITE "${file}" "${content}")
    endif()
endfunction()

set(_hollowtap_unchecked "        resultID = midiControllerToParameter[channel][midiControllerNumber];\n")
set(_hollowtap_checked
"        // Checked copy: a host may ask for any channel and controller number.
        if (! isPositiveAndBelow ((int) channel, (int) numMIDIChannels)
            || ! isPositiveAndBelow ((int) midiControllerNumber, (int) Vst::kCountCtrlNumber))
            return kResultFalse;

        resultID = midiControllerToParameter[channel][midiControllerNumber];\n")

hollowtap_mend(_hollowtap_wrapper "${_hollowtap_unchecked}" "${_hollowtap_checked}" "the controller lookup it guards")

# --- The controller starts from the values that play -------------------------------------------------
hollowtap_mend(_hollowtap_wrapper "            valueNormalized = info.defaultNormalizedValue;\n"
               "            valueNormalized = jlimit (0.0, 1.0, (double) param.getValue());\n"
               "the controller parameter's first value")

# --- No allocation in process -------------------------------------------------------------------
hollowtap_mend(_hollowtap_common "            const auto mapping = map[busIndex];\n"
               "            const auto& mapping = map[busIndex];\n" "the input bus mapping copy")
hollowtap_mend(_hollowtap_wrapper "#include <juce_audio_processors/format_types/juce_VST3Common.h>\n"
               "#include \"juce_VST3Common_checked.h\"\n#include \"core/Vst3MidiEvents.h\"\n"
               "its include of the shared VST3 header")
hollowtap_mend(_hollowtap_wrapper "    MidiBuffer midiBuffer;\n    ClientBufferMapper bufferMapper;\n"
               "    MidiBuffer midiBuffer;\n    Vst3MidiEvents midiEvents;\n    ClientBufferMapper bufferMapper;\n"
               "the component's MIDI buffer")
hollowtap_mend(_hollowtap_wrapper "        midiBuffer.ensureSize (2048);\n        midiBuffer.clear();\n"
               "        midiEvents.prepare (midiBuffer);\n" "the MIDI buffer's preparation")
hollowtap_mend(_hollowtap_wrapper "MidiEventList::toMidiBuffer (midiBuffer, *data.inputEvents);"
               "midiEvents.read (*data.inputEvents, midiBuffer);" "the incoming MIDI conversion")
hollowtap_mend(_hollowtap_wrapper "MidiEventList::pluginToHostEventList (*data.outputEvents, midiBuffer);"
               "midiEvents.write (midiBuffer, *data.outputEvents);" "the outgoing MIDI conversion")
hollowtap_mend(_hollowtap_wrapper "midiBuffer.addEvent (MidiMessage::"
               "midiEvents.add (midiBuffer, MidiMessage::" "the controller parameters' MIDI events")

# --- A message thread that sleeps until it has something to do ------------------------------------
hollowtap_mend(_hollowtap_thread "namespace juce\n{\n\n// Implemented in juce_linux_Messaging.cpp"
               "#include \"core/MessageThreadWait.h\"\n\nnamespace juce\n{\n\n// Implemented in juce_linux_Messaging.cpp"
               "the message thread's namespace")
# A name the kernel can keep (15 characters), so that per-thread figures can tell the thread apart.
hollowtap_mend(_hollowtap_thread "Thread (\"JUCE Plugin Message Thread\")" "Thread (\"plugin messages\")"
               "the message thread's name")
hollowtap_mend(_hollowtap_thread "        signalThreadShouldExit();\n        stopThread (-1);\n"
               "        signalThreadShouldExit();\n        idleWait.wake();\n        stopThread (-1);\n"
               "the message thread's stop")
hollowtap_mend(_hollowtap_thread "            if (! dispatchNextMessageOnSystemQueue (true))\n                Thread::sleep (1);\n"
               "            if (! dispatchNextMessageOnSystemQueue (true))\n                idleWait.waitForEvent();\n"
               "the message thread's polling loop")
hollowtap_mend(_hollowtap_thread "    WaitableEvent threadInitialised;\n"
               "    WaitableEvent threadInitialised;\n    MessageThreadWait idleWait;\n" "the message thread's members")
hollowtap_mend(_hollowtap_wrapper "#include \"../utility/juce_LinuxMessageThread.h\""
               "#include \"juce_LinuxMessageThread_checked.h\"" "its include of the message thread")
hollowtap_mend(_hollowtap_wrapper " #include \"juce_events/native/juce_linux_EventLoopInternal.h\""
               " // juce_linux_EventLoopInternal.h: included by core/MessageThreadWait.h" "its include of the run loop's internals")

# The copy lives elsewhere: its includes relative to the module folder go through the include path.
string(REGEX REPLACE "#include \"\\.\\./utility/([^\"]+)\""
       "#include <juce_audio_plugin_client/utility/\\1>" _hollowtap_wrapper "${_hollowtap_wrapper}")

set(_hollowtap_checked_unit "${_hollowtap_checked_dir}/juce_audio_plugin_client_VST3_checked.cpp")
hollowtap_write_if_changed("${_hollowtap_checked_unit}" "${_hollowtap_wrapper}")
hollowtap_write_if_changed("${_hollowtap_checked_dir}/juce_VST3Common_checked.h" "${_hollowtap_common}")
hollowtap_write_if_changed("${_hollowtap_checked_dir}/juce_LinuxMessageThread_checked.h" "${_hollowtap_thread}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${_hollowtap_wrapper_source}" "${_hollowtap_common_source}" "${_hollowtap_thread_source}")

list(REMOVE_ITEM _hollowtap_client_sources "${_hollowtap_original_unit}")
list(APPEND _hollowtap_client_sources "${_hollowtap_checked_unit}")
set_property(TARGET ${_hollowtap_vst3_client} PROPERTY INTERFACE_SOURCES "${_hollowtap_client_sources}")
