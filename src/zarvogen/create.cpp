/*
 * Makes a launcher from a request: prepare fills the image and its data, the checks may still
 * refuse while nothing has been saved, and the target's warnings follow a successful save.
 */
#include "create.h"

#include "files.h"
#include "report.h"
#include "zarvodata.h"
#include "zarvoimage.h"

int create(const CreateRequest& request) {
    ZarvoImage image;
    ZarvoData data;
    const int status = prepare(request, &image, &data);
    if (status != Success) return status;
    const std::string problem = placeProblem(data, request.output, image.forWindows());
    if (!problem.empty()) return fail(Failure, problem);
    // The launcher takes the name OUTPUT, a link there included.
    const std::string place = placeOf(request.output);
    const TargetCheck check = checkTarget(data, place, image.forWindows());
    // Compared before the save, while a refusal still leaves the file at OUTPUT as it was.
    if (check.real == place) return fail(Failure, startsItself(request.output));
    const std::string error = image.save(request.output, request.force);
    if (!error.empty()) return fail(Failure, error);
    warnOfTarget(data, check, image.machine());
    return Success;
}
