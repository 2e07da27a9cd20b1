#pragma once
// Whether the process-wide converter entry and image filer exist at the moment: the first image made
// creates them and the last one destroyed deletes them (Image.cpp). Read by the library's own tests.

namespace Kelvorane {

bool ImageConverterDispatcherExists();
bool ImageFilerExists();

}  // namespace Kelvorane
