// film.h: full-view film playback on Qt Multimedia (its own target, facetor_media_film,
// so the rest of the media layer stays free of Qt).
//
// The editor's call:
//   dshow_PlayMovie(viewWidget, "intro.mpg", ui);   // returns when the film is over
// The film fills the given widget (the editor's 640 x 480 view) and plays until it
// ends, the user clicks or presses a key, or dshow_StopMovie() is called; Qt events
// keep being processed meanwhile. Without a widget it plays in a 640 x 480 window of
// its own. Failures show "Filtergraph creation failed." (no media back end) or
// "RenderFile() failed." (the file cannot be opened or decoded), captioned
// "DskFacetor", and return false.
#pragma once

#include <string>

class QWidget;

namespace platform {
class Interaction;
}

namespace facetor::media {

bool dshow_PlayMovie(QWidget* view, const std::string& fileName, platform::Interaction& ui);
// Ends the film that is playing (from a timer or another window's handler).
void dshow_StopMovie();
// True once the film playing has been told to stop.
bool dshow_StopReceived();
// True while dshow_PlayMovie is showing a film.
bool dshow_IsPlaying();

} // namespace facetor::media
