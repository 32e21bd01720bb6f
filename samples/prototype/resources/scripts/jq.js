// A very small stand-in for the query library the player expects: enough
// for $.get and for running code once the document is ready.
(function () {
  function $(fn) {
    if (document.readyState !== "loading") { fn(); } else { document.addEventListener("DOMContentLoaded", fn); }
  }
  $.get = function (url, done) {
    var xhr = new XMLHttpRequest();
    xhr.onload = function () { if (done) { done(xhr.responseText); } };
    xhr.open("GET", url, true);
    xhr.send();
  };
  window.$ = $;
})();
