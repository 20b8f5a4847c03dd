Generated module {{{structName}}} ({{{descriptionComment}}}) of package {{{package}}}.

server/   the record (model), its search request, service, handlers (api) and routes (router), C++.
web/      the browser's request functions (api), form and table pages.

To use it by hand: copy each server file to the folder its name shows under server/, add the route group, the
handler and service types to the package's enter.h files, the record to initialize/table_registry.cpp and the
route call to initialize/router.cpp, then build. With "move into the tree" the generator does all of that.
