// The requests an engine makes by name: invokeSync (a reply text or none) and invokeAsync (the
// listener requests; the reply "" unless a listed request ran). Parameters come as a JSON
// object and are read before the request frame is entered. Every exception is caught and
// logged here; the parameter text is left out of the line for the requests carrying a
// password, a client secret or a token.
#pragma once

namespace quaxo::services::ui::html {

void InvokeSync(const char* uid, const char* fName, const char* params, char** reply);
void InvokeAsync(const char* uid, const char* fName, const char* params, const char* listenerId, char** reply);

}  // namespace quaxo::services::ui::html
