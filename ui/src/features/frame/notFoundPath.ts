// The address of an unknown route as the user typed or followed it: the router hands it over
// percent-encoded, which reads as noise for anything beyond ASCII. A malformed escape is shown as it is.
export function shownPath(pathname: string): string {
  try {
    return decodeURIComponent(pathname);
  } catch {
    return pathname;
  }
}
