// The interned names of the system paths an extension may ask for; the extension call layer
// answers each with a folder of the host environment.
#pragma once

namespace kadrel::data {
class IZKString;
}

namespace quaxo::services::host {

const kadrel::data::IZKString* UserDataPathName();
const kadrel::data::IZKString* CommonFilesPathName();
const kadrel::data::IZKString* MyDocumentsPathName();
const kadrel::data::IZKString* ApplicationPathName();
const kadrel::data::IZKString* HostApplicationPathName();

}  // namespace quaxo::services::host
