import { records } from "../store";

export async function logRequest(
  request: Request,
  response: Response | null | undefined,
  startTime: number,
  requestId: string,
  error?: unknown,
  capturedBody?: string | null,
): Promise<void> {
  records["logs"]!.push({
    requestId,
    startTime,
    method: request.method,
    path: new URL(request.url).pathname,
    status: response ? response.status : 500,
    responseBody: response && response.status !== 101 ? await response.text() : null,
    requestBody: capturedBody ?? null,
    error: error === undefined ? null : String(error),
  });
}
