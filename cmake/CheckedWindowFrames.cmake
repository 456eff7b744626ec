# The framework's GUI module is built from a checked copy of its unit, made here from the installed
# framework's own source with its Linux window's frames mended, in place of the original. As with the
# VST3 wrapper's copy, configuring fails when the installed source no longer has a line mended here.
#
# Each Linux window ran a timer of its own at the display's rate (100 a second where the display names
# none) for as long as it existed: every frame wakes the timer thread and the message thread, whether
# anything is to be drawn or not, and whether or not anybody can see the window. In the copy a
# window's frames run while a frame listener is attached or a repaint or a paint of the X server waits,
# and stop otherwise; a repaint or a new attachment starts them again. Code that knows a host hides a
# window can pause its frames until it shows (ui/WindowFrames.h declares what the copy adds).

set(_hollowtap_gui_module juce_gui_basics)

if(NOT TARGET ${_hollowtap_gui_module})
    message(FATAL_ERROR "CheckedWindowFrames: the framework defines no ${_hollowtap_gui_module} target")
endif()

get_target_property(_hollowtap_gui_sources ${_hollowtap_gui_module} INTERFACE_SOURCES)
set(_hollowtap_gui_unit "")

foreach(_source IN LISTS _hollowtap_gui_sources)
    if(_source MATCHES "/juce_gui_basics\\.cpp$")
        set(_hollowtap_gui_unit "${_source}")
    endif()
endforeach()

if(_hollowtap_gui_unit STREQUAL "")
    message(FATAL_ERROR "CheckedWindowFrames: no GUI module unit among ${_hollowtap_gui_sources}")
endif()

get_filename_component(_hollowtap_gui_dir "${_hollowtap_gui_unit}" DIRECTORY)
set(_hollowtap_windowing_source "${_hollowtap_gui_dir}/native/juce_linux_Windowing.cpp")
set(_hollowtap_attachment_source "${_hollowtap_gui_dir}/windows/juce_VBlankAttachement.cpp")
set(_hollowtap_frames_dir "${CMAKE_BINARY_DIR}/checked-window-frames")
file(READ "${_hollowtap_gui_unit}" _hollowtap_gui)
file(READ "${_hollowtap_windowing_source}" _hollowtap_windowing)
file(READ "${_hollowtap_attachment_source}" _hollowtap_attachment)

foreach(_text IN ITEMS _hollowtap_gui _hollowtap_windowing _hollowtap_attachment)
    string(REPLACE "\r\n" "\n" ${_text} "${${_text}}")
endforeach()

# Replaces every occurrence of old in the variable named text, failing when there is none.
function(hollowtap_mend_frames text old new what)
    string(FIND "${${text}}" "${old}" _at)

    if(_at EQUAL -1)
        message(FATAL_ERROR "CheckedWindowFrames: the installed framework no longer has ${what}")
    endif()

    string(REPLACE "${old}" "${new}" _mended "${${text}}")
    set(${text} "${_mended}" PARENT_SCOPE)
endfunction()

# --- The unit: its includes go through the include path, but for the two copies ----------------
string(REGEX REPLACE "#include \"([^\"]+)\"" "#include <juce_gui_basics/\\1>" _hollowtap_gui "${_hollowtap_gui}")
hollowtap_mend_frames(_hollowtap_gui "#include <juce_gui_basics/native/juce_linux_Windowing.cpp>"
                      "#include \"juce_linux_Windowing_checked.cpp\"" "its include of the Linux windows")
hollowtap_mend_frames(_hollowtap_gui "#include <juce_gui_basics/windows/juce_VBlankAttachement.cpp>"
                      "#include \"juce_VBlankAttachement_checked.cpp\"" "its include of the frame attachment")

# --- A window's frames run while something needs them --------------------------------------------
hollowtap_mend_frames(_hollowtap_windowing
"        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }
"
"        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }

        // Checked copy: nothing waits to be drawn, by us or by the X server.
        bool isIdle() const
        {
            return regionsNeedingRepaint.isEmpty()
                   && XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) == 0;
        }
" "the repaint manager's repaint")

hollowtap_mend_frames(_hollowtap_windowing
"    void repaint (const Rectangle<int>& area) override
    {
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }
"
"    void repaint (const Rectangle<int>& area) override
    {
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));

        wakeFrames();
    }
" "the window's repaint")

hollowtap_mend_frames(_hollowtap_windowing
"    void onVBlank()
    {
        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });

        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }
"
"    void onVBlank()
    {
        // Checked copy: a paused window's repaints wait until it shows again.
        if (framesPaused)
        {
            vBlankManager.stopTimer();
            return;
        }

        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });

        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        // Checked copy: the frames stop while nothing needs them (the image kept for painting stays
        // until they run again); a repaint or a new listener starts them (wakeFrames).
        if (vBlankListeners.isEmpty() && (repainter == nullptr || repainter->isIdle()))
            vBlankManager.stopTimer();
    }
" "the window's frame callback")

hollowtap_mend_frames(_hollowtap_windowing
"    static bool isActiveApplication;
    bool focused = false;
"
"    static bool isActiveApplication;
    bool focused = false;

    // Checked copy: the window's frames, started when something needs them and paused on request.
    void wakeFrames()
    {
        if (! framesPaused && ! vBlankManager.isTimerRunning())
            updateVBlankTimer();
    }

    void setFramesPaused (bool shouldPause)
    {
        framesPaused = shouldPause;

        if (shouldPause)
            vBlankManager.stopTimer();
        else
            wakeFrames();
    }

    bool areFramesRunning() const { return vBlankManager.isTimerRunning(); }
    bool framesPaused = false;
" "the window's public members")

hollowtap_mend_frames(_hollowtap_windowing
"    void updateVBlankTimer()
    {
"
"    void updateVBlankTimer()
    {
        if (framesPaused)
            return;

" "the window's frame timer start")

# The functions ui/WindowFrames.h declares, after the windowing code's namespace.
string(APPEND _hollowtap_windowing "
// Checked copy: a window's frames, for the plug-in's own code.
namespace windowframes
{
static juce::LinuxComponentPeer* linuxPeer (const juce::ComponentPeer& peer)
{
    return dynamic_cast<juce::LinuxComponentPeer*> (const_cast<juce::ComponentPeer*> (&peer));
}

void setPaused (juce::ComponentPeer& peer, bool paused)
{
    if (auto* p = linuxPeer (peer))
        p->setFramesPaused (paused);
}

bool areRunning (const juce::ComponentPeer& peer)
{
    auto* p = linuxPeer (peer);
    return p != nullptr && p->areFramesRunning();
}

void wake (juce::ComponentPeer& peer)
{
    if (auto* p = linuxPeer (peer))
        p->wakeFrames();
}
} // namespace windowframes
")

# --- A new frame listener starts its window's frames ------------------------------------------------
hollowtap_mend_frames(_hollowtap_attachment "namespace juce\n{\n"
                      "namespace windowframes { void wake (juce::ComponentPeer&); }\n\nnamespace juce\n{\n"
                      "the attachment's namespace")
hollowtap_mend_frames(_hollowtap_attachment "            peer->addVBlankListener (this);\n"
                      "            peer->addVBlankListener (this);\n            ::windowframes::wake (*peer);\n"
                      "the attachment's listener registration")

# Writes content to file unless it already holds it, so that an unchanged copy rebuilds nothing.
function(hollowtap_write_frames_copy file content)
    set(_previous "")

    if(EXISTS "${file}")
        file(READ "${file}" _previous)
    endif()

    if(NOT _previous STREQUAL content)
        file(WRITE "${file}" "${content}")
    endif()
endfunction()

set(_hollowtap_checked_gui_unit "${_hollowtap_frames_dir}/juce_gui_basics_checked.cpp")
hollowtap_write_frames_copy("${_hollowtap_checked_gui_unit}" "${_hollowtap_gui}")
hollowtap_write_frames_copy("${_hollowtap_frames_dir}/juce_linux_Windowing_checked.cpp" "${_hollowtap_windowing}")
hollowtap_write_frames_copy("${_hollowtap_frames_dir}/juce_VBlankAttachement_checked.cpp" "${_hollowtap_attachment}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${_hollowtap_gui_unit}" "${_hollowtap_windowing_source}" "${_hollowtap_attachment_source}")

list(REMOVE_ITEM _hollowtap_gui_sources "${_hollowtap_gui_unit}")
list(APPEND _hollowtap_gui_sources "${_hollowtap_checked_gui_unit}")
set_property(TARGET ${_hollowtap_gui_module} PROPERTY INTERFACE_SOURCES "${_hollowtap_gui_sources}")
