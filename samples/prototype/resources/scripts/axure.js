// Receives a page's data; the page's own markup already shows its images.
window.$axure = window.$axure || {};
$axure.loadCurrentPage = function (page) {
  $axure.page = page;
  document.title = page.page.name;
};
